// runtime/qt/window/accessible.h - the text area as accessible text: its factory and what the area tells it.
#pragma once

namespace qtd {

class TextArea;

// Makes the text area's own accessible interface the one that assistive technologies
// (screen readers, magnifiers) are given: the page as text, the caret, each character's
// cell. Once is enough; again does nothing.
void installAccessibleText();

// What changed on the area. The area calls these only while an assistive technology
// listens (QAccessible::isActive()), so that nothing runs otherwise. Nothing is sent at
// once: what one turn of the key loop changed goes out together when the program next
// waits in the message loop, so a page drawn anew is one update of the whole text.
void accessibleCellsChanged(TextArea* area, int row, int col0, int col1);
// The text position moved or the caret was switched; focusBack: the area has just got
// the keyboard focus back, which announces the caret even where it stands as before.
void accessibleCaretChanged(TextArea* area, bool focusBack);

}  // namespace qtd
