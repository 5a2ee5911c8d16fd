// Lists and their markers.
#include "css/engine/handlers.hpp"

namespace folvane::css::builder {

HandlerResult list_handler(const TagCall&) { return {}; }
HandlerResult list_item_handler(const TagCall&) { return {}; }

}  // namespace folvane::css::builder
