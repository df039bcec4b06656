import veltrane_embedded


def test_module_docstring():
    assert veltrane_embedded.__doc__ == "Veltrane Embedded Commerce - Local-first commerce library"
