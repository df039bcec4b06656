// The engagement API classes: gift cards, store credits, reviews, wishlists, segments, loyalty
// and subscriptions. Each method makes one call into its domain's storage, after the domain's
// feature check (subscriptions have none); none publishes an event.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/enums/enum_text.h"
#include "python/api/store_ref.h"
#include "python/binding/class_def.h"
#include "python/binding/errors.h"

namespace veltrane::python {

struct GiftCards : StoreRef {
  static ClassDef py_class;
};

struct StoreCredits : StoreRef {
  static ClassDef py_class;
};

struct Reviews : StoreRef {
  static ClassDef py_class;
};

struct Wishlists : StoreRef {
  static ClassDef py_class;
};

struct Segments : StoreRef {
  static ClassDef py_class;
};

struct Loyalty : StoreRef {
  static ClassDef py_class;
};

struct Subscriptions : StoreRef {
  static ClassDef py_class;
};

namespace engagement {

// An enum's text form matched whole, ASCII letters in any case, with no alias and no trimming.
template <core::DomainEnum E>
std::optional<E> match_enum_folded(std::string_view text) {
  const auto& variants = core::enum_info<E>().variants;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const std::string_view form = variants[i].text;
    if (form.size() != text.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < form.size() && same; ++k) {
      char c = text[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == form[k];
    }
    if (same) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The same, refused with a fixed text that does not quote the caller's.
template <core::DomainEnum E>
E parse_enum_or(std::string_view text, const char* refusal) {
  if (auto value = match_enum_folded<E>(text)) return *value;
  throw ArgumentError(refusal);
}

}  // namespace engagement

}  // namespace veltrane::python
