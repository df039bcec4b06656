"""The Erc8004 API: agent identities, reputation feedback and validations, with large integers
as decimal strings and every refusal worded."""

import re

import pytest

import veltrane_embedded
from veltrane_embedded import Commerce, Erc8004

UUID_TEXT = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$")


@pytest.fixture
def erc():
    return Commerce(":memory:").erc8004


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def test_the_class_is_handed_out_not_built():
    assert isinstance(Commerce(":memory:").erc8004, Erc8004)
    with pytest.raises(TypeError):
        Erc8004()


@pytest.mark.parametrize("name, doc, attributes", [
    ("AgentIdentity", "An ERC-8004 agent identity record.",
     ["id", "agent_registry", "agent_id", "agent_uri", "agent_wallet", "owner_address",
      "agent_card_id", "registration", "registration_hash", "wallet_proof_type", "wallet_proof",
      "wallet_proof_chain_id", "wallet_proof_deadline", "active", "created_at", "updated_at"]),
    ("AgentFeedback", "A feedback entry about an agent.",
     ["id", "agent_registry", "agent_id", "client_address", "feedback_index", "value",
      "value_decimals", "tag1", "tag2", "endpoint", "feedback_uri", "feedback_hash",
      "is_revoked", "created_at", "revoked_at"]),
    ("FeedbackSummary", "Aggregate feedback summary for an agent.",
     ["count", "summary_value", "summary_value_decimals"]),
    ("AgentValidationRequest", "A validation request submitted for an agent.",
     ["request_hash", "agent_registry", "agent_id", "validator_address", "request_uri",
      "created_at"]),
    ("AgentValidationResponse", "A validator's response to a validation request.",
     ["id", "request_hash", "agent_registry", "agent_id", "validator_address", "response",
      "response_uri", "response_hash", "tag", "created_at"]),
    ("AgentValidationStatus", "Current validation status for a request hash.",
     ["validator_address", "agent_registry", "agent_id", "response", "response_hash", "tag",
      "last_update"]),
    ("ValidationSummary", "Aggregate validation summary for an agent.",
     ["count", "average_response"]),
])
def test_record_classes(name, doc, attributes):
    cls = getattr(veltrane_embedded, name)
    assert cls.__doc__ == doc
    assert [a for a in vars(cls) if not a.startswith("__")] == attributes
    with pytest.raises(TypeError):
        cls()


def test_identity_life(erc):
    a = erc.register_identity("reg", "1", "ipfs://a", agent_wallet="0xw", wallet_proof_type="eip712",
                              wallet_proof_chain_id="+18446744073709551615",
                              wallet_proof_deadline="2030-01-01T02:00:00+02:00")
    assert UUID_TEXT.match(a.id) and RFC3339.match(a.created_at)
    assert (a.active, a.wallet_proof_type, a.wallet_proof_chain_id) == (
        True, "eip_712", "18446744073709551615")
    assert a.wallet_proof_deadline == "2030-01-01T00:00:00+00:00"
    assert erc.get_identity("reg", "1").id == a.id
    assert erc.get_identity("reg", "2") is None
    assert erc.get_identity_by_wallet("0xW") is None

    b = erc.update_identity("reg", "1", agent_wallet=None, owner_address="0xo")
    assert (b.agent_wallet, b.owner_address, b.wallet_proof) == ("0xw", "0xo", None)
    c = erc.set_agent_wallet("reg", "1", "0xnew", proof_type="erc_1271", proof_chain_id="7")
    assert (c.agent_wallet, c.wallet_proof_type, c.wallet_proof_chain_id) == ("0xnew", "erc_1271", "7")
    d = erc.clear_agent_wallet("reg", "1")
    assert (d.agent_wallet, d.wallet_proof_type) == (None, None)
    assert raised(RuntimeError, lambda: erc.clear_agent_wallet("reg", "9")) == (
        "Failed to clear agent wallet: Record not found")
    assert raised(RuntimeError, lambda: erc.register_identity("reg", "1", "u")).startswith(
        "Failed to register agent identity: Conflict: ")

    erc.register_identity("reg", "2", "u", active=False)
    assert erc.count_identities() == "2"
    assert erc.count_identities(limit=1) == "2"
    assert [i.agent_id for i in erc.list_identities(active=False)] == ["2"]
    assert erc.list_identities(limit=0) == []


@pytest.mark.parametrize("kwargs, error, text", [
    (dict(wallet_proof_type="EIP712"), ValueError, "Invalid agent wallet proof type: EIP712"),
    (dict(wallet_proof_type=""), ValueError, "Invalid agent wallet proof type: "),
    (dict(agent_card_id="nope"), ValueError, "Invalid agent_card_id UUID"),
    (dict(agent_card_id="nope", wallet_proof_type="x"), ValueError, "Invalid agent_card_id UUID"),
    (dict(wallet_proof_chain_id="-1"), ValueError,
     "Invalid wallet_proof_chain_id: expected unsigned integer string"),
    (dict(wallet_proof_chain_id="18446744073709551616"), ValueError,
     "Invalid wallet_proof_chain_id: expected unsigned integer string"),
    (dict(wallet_proof_chain_id=" 1"), ValueError,
     "Invalid wallet_proof_chain_id: expected unsigned integer string"),
    (dict(wallet_proof_deadline="tomorrow"), ValueError,
     "Invalid wallet_proof_deadline RFC 3339 timestamp"),
    (dict(wallet_proof_chain_id=1), TypeError, None),
    (dict(active=1), TypeError, None),
    (dict(agent_card_id="nope", agent_uri=5), TypeError, None),
])
def test_identity_argument_errors(erc, kwargs, error, text):
    args = dict(agent_registry="reg", agent_id="1", agent_uri="u")
    args.update(kwargs)
    message = raised(error, lambda: erc.register_identity(**args))
    if text is not None:
        assert message == text
    assert erc.count_identities() == "0"


def test_set_agent_wallet_names_its_own_arguments(erc):
    erc.register_identity("reg", "1", "u")
    assert raised(ValueError, lambda: erc.set_agent_wallet("reg", "1", "w", proof_chain_id="x")) == (
        "Invalid proof_chain_id: expected unsigned integer string")
    assert raised(ValueError, lambda: erc.set_agent_wallet("reg", "1", "w", proof_deadline="x")) == (
        "Invalid proof_deadline RFC 3339 timestamp")
    assert raised(RuntimeError, lambda: erc.set_agent_wallet("reg", "9", "w")) == (
        "Failed to set agent wallet: Record not found")
    for bad in (-1, 4294967296):
        assert raised(OverflowError, lambda: erc.list_identities(limit=bad)) == (
            "out of range integral type conversion attempted")


@pytest.mark.parametrize("text, stored", [
    ("+5", "5"), ("-0", "0"), ("007", "7"), ("-9223372036854775808", "-9223372036854775808")])
def test_feedback_values(erc, text, stored):
    assert erc.give_feedback("reg", "a", "c", text, 2).value == stored


@pytest.mark.parametrize("text", [
    "", "+", "-", " 5", "5 ", "1.5", "1e3", "1_000", "0x10",
    str(2 ** 127), str(-2 ** 127 - 1)])
def test_feedback_value_refusals(erc, text):
    assert raised(ValueError, lambda: erc.give_feedback("reg", "a", "c", text, 0)) == (
        "Invalid value: expected integer string")


def test_feedback_argument_order_and_registry_limits(erc):
    assert raised(ValueError, lambda: erc.give_feedback("reg", "a", "c", "x", 256)) == (
        "Invalid value: expected integer string")
    assert raised(ValueError, lambda: erc.give_feedback("reg", "a", "c", "1", 256)) == (
        "Invalid value_decimals: out of range")
    raised(OverflowError, lambda: erc.give_feedback("reg", "a", "c", "x", -1))
    raised(TypeError, lambda: erc.give_feedback("reg", "a", "c", 5, 0))
    assert raised(RuntimeError, lambda: erc.give_feedback("reg", "a", "c", "1", 19)) == (
        "Failed to give agent feedback: Validation error: value_decimals must be between 0 and 18")
    assert raised(RuntimeError, lambda: erc.give_feedback("reg", "a", "c", str(2 ** 127 - 1), 0)) == (
        "Failed to give agent feedback: Validation error: feedback value exceeds i64 range")


def test_feedback_life(erc):
    first = erc.give_feedback("reg", "a", "c1", "5", 0, tag1="speed")
    assert (first.feedback_index, first.is_revoked, first.revoked_at) == ("1", False, None)
    erc.give_feedback("reg", "a", "c2", "455", 2, tag1="speed")
    erc.give_feedback("reg", "a", "c3", "-3", 1)
    assert erc.read_feedback("reg", "a", "c1", "+1").id == first.id
    assert erc.read_feedback("reg", "a", "c1", "2") is None
    for bad in ("", "-1", "1.0", "0x1"):
        assert raised(ValueError, lambda: erc.read_feedback("reg", "a", "c1", bad)) == (
            "Invalid feedback_index: expected unsigned integer string")
    raised(TypeError, lambda: erc.read_feedback("reg", "a", "c1", 1))

    summary = erc.feedback_summary("reg", "a", ["c1", "c2"], tag1="speed")
    assert (summary.count, summary.summary_value, summary.summary_value_decimals) == ("2", "955", 2)
    assert erc.feedback_summary("reg", "a", ("c3",)).summary_value == "-3"
    for clients in (None, []):
        assert raised(RuntimeError, lambda: erc.feedback_summary("reg", "a", clients)) == (
            "Failed to get feedback summary: Validation error: client_addresses must be provided")

    revoked = erc.revoke_feedback("reg", "a", "c1", "1")
    assert revoked.is_revoked and RFC3339.match(revoked.revoked_at)
    assert raised(RuntimeError, lambda: erc.revoke_feedback("reg", "a", "c9", "1")) == (
        "Failed to revoke agent feedback: Record not found")
    assert len(erc.read_all_feedback()) == 2
    assert len(erc.read_all_feedback(include_revoked=True)) == 3
    assert [f.client_address for f in erc.read_all_feedback(client_addresses=("c2",))] == ["c2"]
    assert erc.read_all_feedback(agent_id="nobody") == []
    raised(TypeError, lambda: erc.read_all_feedback(client_addresses="c2"))
    raised(TypeError, lambda: erc.read_all_feedback(client_addresses=["c2", 3]))
    assert erc.give_feedback("reg", "a", "c1", "1", 0).feedback_index == "2"


def test_validations(erc):
    req = erc.request_validation("0xh", "reg", "a", "0xv", "ipfs://req")
    assert (req.request_hash, req.validator_address) == ("0xh", "0xv")
    assert raised(RuntimeError, lambda: erc.request_validation("0xh", "r", "a", "v", "u")).startswith(
        "Failed to request validation: Conflict: ")
    assert erc.validation_status("0xh") is None
    assert erc.validation_status("0xnone") is None
    first = erc.respond_validation("0xh", 90, tag="kyc")
    assert UUID_TEXT.match(first.id) and first.response == 90
    second = erc.respond_validation("0xh", 95)
    assert erc.validation_status("0xh").response in (90, 95)
    assert erc.validation_status("0xh").validator_address == "0xv"
    assert second.id != first.id
    summary = erc.validation_summary("reg", "a")
    assert (summary.count, summary.average_response) == ("2", 92)
    assert erc.validation_summary("reg", "a", []).count == "2"
    assert erc.validation_summary("reg", "a", ["0xother"]).count == "0"
    assert erc.validation_summary("reg", "a", tag="kyc").count == "1"
    assert erc.validation_summary("reg", "b").average_response == 0
    assert raised(RuntimeError, lambda: erc.respond_validation("0xh", 101)) == (
        "Failed to respond to validation: Validation error: validation response must be between 0 "
        "and 100")
    assert raised(RuntimeError, lambda: erc.respond_validation("0xnone", 100)) == (
        "Failed to respond to validation: Record not found")
    assert raised(ValueError, lambda: erc.respond_validation("0xh", 256)) == (
        "Invalid response: out of range")
    for bad in (-1, 4294967296):
        raised(OverflowError, lambda: erc.respond_validation("0xh", bad))
    raised(TypeError, lambda: erc.validation_summary("reg", "a", "0xv"))
