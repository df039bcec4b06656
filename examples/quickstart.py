"""A short tour of veltrane_embedded on an embedded store."""
import veltrane_embedded

print("imported veltrane_embedded:", veltrane_embedded.__doc__)
