// Bytes read as UTF-8 text, whatever they hold (the base layer's reading, which the embeddings
// client shares).
#pragma once

#include "base/lossy_utf8.h"

namespace veltrane::embedded {

using base::lossy_utf8;

}  // namespace veltrane::embedded
