// Tables, captions, columns, row groups, rows and cells.
#include "css/engine/handlers.hpp"

namespace folvane::css::builder {

HandlerResult table_handler(const TagCall&) { return {}; }
HandlerResult caption_handler(const TagCall&) { return {}; }
HandlerResult column_handler(const TagCall&) { return {}; }
HandlerResult row_group_handler(const TagCall&) { return {}; }
HandlerResult row_handler(const TagCall&) { return {}; }
HandlerResult cell_handler(const TagCall&) { return {}; }

}  // namespace folvane::css::builder
