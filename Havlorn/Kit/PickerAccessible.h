// How every pop-up picker (a non-editable QComboBox) reads to assistive
// technology. Qt 6.4 names such a combo box by its current item and exposes
// no selection over AT-SPI, so Orca replaced that name with the label and
// had no value to say ("Check every combo box"), nor anything to say when
// the arrows changed the choice. Here the picker is named by its label (its
// accessible name, else its buddy label), its value and text are the current
// item, and its items are its children, the current one selected; a change
// of item while the picker has the focus and its list is closed moves the
// accessible focus to the new item, as a toolkit's selection event would,
// so Orca says each new value ("20 s"). Editable combo boxes keep Qt's own.
// Installed once per process by the kit's style (Kit::makeStyle).
// Thread-safety: GUI thread.
#pragma once

namespace havlorn::Kit {

void installPickerAccessibility();

} // namespace havlorn::Kit
