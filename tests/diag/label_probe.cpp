// Compiled, never run, by the tests label_known_compiles and label_unknown_refused: a message's item
// takes a label of diag::LABELS, and a misspelt one stops the build.
#include "diag/diagnostic.hpp"

int main() {
    folvane::diag::Message m;
#ifdef FOLVANE_PROBE_UNKNOWN_LABEL
    m.item("documnt", "site");
#else
    m.item("document", "site");
#endif
    return m.items.size() == 1 ? 0 : 1;
}
