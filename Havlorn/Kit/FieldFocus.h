// Orca says a text field as Tab reaches it. Qt's line edit selects its text
// and moves its caret as its focus-in is handled, before Qt says that it
// took the focus; Orca follows the caret there without a word and then
// finds the focus already on the field ("Filter apps" was never spoken).
// So while a screen reader listens, a field handles its focus-in one turn
// later, after Qt has said that the focus came.
// Installed once per process by the kit's style (Kit::makeStyle).
// Thread-safety: GUI thread.
#pragma once

namespace havlorn::Kit {

void installFieldFocusAnnouncement();

} // namespace havlorn::Kit
