// Images of a page: placements and entries of the image table.
#include "css/engine/handlers.hpp"

namespace folvane::css::builder {

HandlerResult image_handler(const TagCall&) { return {}; }

}  // namespace folvane::css::builder
