"""The Fraud API: scored assessments, manual review, rules and the order of argument checks."""

import sqlite3
import uuid

import pytest

from veltrane_embedded import Commerce, Fraud, FraudSignalInput


@pytest.fixture
def fraud():
    return Commerce(":memory:").fraud


def raised(exc_type, call):
    with pytest.raises(exc_type) as info:
        call()
    return str(info.value)


def signal(kind="velocity_spike", score=0.5, details="d"):
    return FraudSignalInput(kind, score, details)


def order():
    return str(uuid.uuid4())


def test_signatures_and_class_doc():
    assert Fraud.__doc__ == (
        "Fraud operations: signal-based risk assessments, manual review, and\nconfigurable rules. "
        "Enums cross as snake_case strings, timestamps as\nRFC3339 strings.")
    assert Fraud.list_assessments.__text_signature__ == (
        "($self, decision=None, min_risk_score=None, unreviewed_only=None, limit=None, "
        "offset=None)")
    assert Fraud.update_rule.__doc__ == "Update a fraud rule. Only the provided fields change."


@pytest.mark.parametrize(
    "scores, risk, decision",
    [
        ([], 0.0, "accept"),
        ([0.3, 0.8], 0.8, "review"),
        ([0.79, 0.5], 0.79, "accept"),
        ([5.0], 5.0, "review"),
        ([-2.0], 0.0, "accept"),
    ],
)
def test_assessment_scores_and_decisions(fraud, scores, risk, decision):
    order_id = order()
    made = fraud.create_assessment(order_id, [signal(score=s) for s in scores])
    assert (made.order_id, made.risk_score, made.decision) == (order_id, risk, decision)
    assert made.needs_review is (decision == "review")
    assert [s.score for s in made.signals] == scores
    assert fraud.get_assessment(order_id.upper()).risk_score == risk


def test_signals_come_back_lower_case_in_order(fraud):
    order_id = order()
    made = fraud.create_assessment(order_id, (signal("Proxy_VPN", 0.1, "x"), signal("UNUSUAL_TIME")))
    assert [(s.order_id, s.signal_type, s.details) for s in made.signals] == [
        (order_id, "proxy_vpn", "x"), (order_id, "unusual_time", "d")]
    assert made.signals[0].detected_at.endswith("+00:00")


def test_review_and_filters(fraud):
    flagged, calm = order(), order()
    fraud.create_assessment(flagged, [signal(score=0.9)])
    fraud.create_assessment(calm, [signal(score=0.1)])
    assert {a.order_id for a in fraud.list_assessments(decision="REVIEW")} == {flagged}
    assert [a.order_id for a in fraud.list_assessments(min_risk_score=0.9)] == [flagged]
    reviewed = fraud.review_assessment(flagged, "review", "ana", "checked")
    assert (reviewed.decision, reviewed.reviewed_by, reviewed.review_notes) == (
        "review", "ana", "checked")
    assert reviewed.needs_review is False
    fraud.review_assessment(flagged, "reject", "ana")
    assert [a.order_id for a in fraud.list_assessments(unreviewed_only=True)] == [calm]
    assert [a.order_id for a in fraud.list_assessments(decision="reject")] == [flagged]
    assert fraud.get_assessment(order()) is None


def test_rules(fraud):
    rule = fraud.create_rule("Fast", "VELOCITY_SPIKE", 7.0, "Reject", "burst")
    assert (rule.signal_type, rule.threshold, rule.action, rule.enabled, rule.description) == (
        "velocity_spike", 7.0, "reject", True, "burst")
    same = fraud.update_rule(rule.id, description=None)
    assert same.description == "burst" and same.name == "Fast"
    off = fraud.update_rule(rule.id, name="Slow", threshold=0.25, action="accept", enabled=False)
    assert (off.name, off.threshold, off.action, off.enabled) == ("Slow", 0.25, "accept", False)
    other = fraud.create_rule("Proxy", "proxy_vpn", 0.5, "review")
    assert [r.id for r in fraud.get_active_rules()] == [other.id]
    assert [r.id for r in fraud.list_rules(enabled=False)] == [rule.id]
    assert [r.id for r in fraud.list_rules(signal_type="proxy_vpn", action="review")] == [other.id]
    assert fraud.get_rule(rule.id).name == "Slow"
    assert fraud.delete_rule(rule.id) is None
    assert fraud.delete_rule(rule.id) is None
    assert fraud.get_rule(rule.id) is None
    assert fraud.is_supported() is True


@pytest.mark.parametrize(
    "call, exc_type, text",
    [
        (lambda f: f.create_assessment(order(), "velocity_spike"), TypeError,
         "Can't extract `str` to `Vec`"),
        (lambda f: f.create_assessment(order(), [signal(), "x"]), TypeError, ""),
        (lambda f: f.create_assessment(order(), (s for s in [signal()])), TypeError, ""),
        (lambda f: f.create_assessment(order(), [signal(" velocity_spike")]), ValueError,
         "Invalid fraud signal type:  velocity_spike"),
        (lambda f: f.create_assessment(order(), [signal(), signal("spike")]), ValueError,
         "Invalid fraud signal type: spike"),
        # signal types are read before the order id
        (lambda f: f.create_assessment("nope", [signal("spike")]), ValueError,
         "Invalid fraud signal type: spike"),
        (lambda f: f.create_assessment("nope", []), ValueError, "Invalid order_id UUID: "),
        (lambda f: f.review_assessment("nope", "block", "a"), ValueError,
         "Invalid order_id UUID: "),
        (lambda f: f.review_assessment(order(), "block", "a"), ValueError,
         "Invalid fraud decision: block"),
        (lambda f: f.create_rule("r", "proxy_vpn", 0.5, "block"), ValueError,
         "Invalid fraud decision: block"),
        (lambda f: f.create_rule("r", "proxy", 0.5, "block"), ValueError,
         "Invalid fraud signal type: proxy"),
        (lambda f: f.list_rules(action="block"), ValueError, "Invalid fraud decision: block"),
        (lambda f: f.list_assessments(decision=""), ValueError, "Invalid fraud decision: "),
        (lambda f: f.get_rule("abc"), ValueError, "Invalid fraud_rule UUID: "),
        (lambda f: f.update_rule("abc", action="block"), ValueError, "Invalid fraud_rule UUID: "),
        (lambda f: f.delete_rule("abc"), ValueError, "Invalid fraud_rule UUID: "),
        (lambda f: f.list_rules(enabled=1), TypeError, ""),
        (lambda f: f.list_assessments(limit=-1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda f: f.review_assessment(order(), "accept", "a"), RuntimeError,
         "Failed to review fraud assessment: Record not found"),
        (lambda f: f.update_rule(str(uuid.uuid4())), RuntimeError,
         "Failed to update fraud rule: Record not found"),
    ],
)
def test_argument_and_storage_errors(fraud, call, exc_type, text):
    assert raised(exc_type, lambda: call(fraud)).startswith(text)
    assert fraud.list_assessments() == [] and fraud.list_rules() == []


def test_second_assessment_is_refused_and_the_first_kept(fraud):
    order_id = order()
    fraud.create_assessment(order_id, [signal(score=0.2)])
    text = raised(RuntimeError, lambda: fraud.create_assessment(order_id, [signal(score=0.9)]))
    assert text.startswith("Failed to create fraud assessment: Conflict: ")
    assert fraud.get_assessment(order_id).risk_score == 0.2


def test_storage_failure_carries_the_method_prefix(tmp_path):
    path = str(tmp_path / "store.db")
    fraud = Commerce(path).fraud
    with sqlite3.connect(path) as db:
        db.execute("DROP TABLE fraud_rules")
    assert raised(RuntimeError, fraud.get_active_rules).startswith(
        "Failed to get active fraud rules: Database error: ")
