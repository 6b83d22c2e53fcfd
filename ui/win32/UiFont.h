// The font of a window's texts. The system's message font and the usual Japanese UI faces often
// lack glyphs the texts need (under Wine, a missing face falls back to one without Japanese), and
// a missing glyph draws as a box; so the face is chosen by asking each candidate, as the font
// mapper actually selects it, whether it has every glyph of the texts.
#pragma once

#include <string>
#include <vector>

#include "ui/win32/Win32Api.h"

namespace ui::win32 {

// The faces tried first, in order: the system's message font, then the usual Japanese UI faces.
std::vector<std::wstring> PreferredFaces();

// True when the font that GDI selects for `face` has a glyph for every character of `text`.
bool HasEveryGlyph(const std::wstring& face, const std::wstring& text);

// The first of PreferredFaces(), then of the installed faces, that has every glyph of `text`;
// the message font's face when none has them all.
std::wstring ChooseFace(const std::wstring& text);

// The UI font of that face at the message font's size, for `dpi` dots per inch; the caller
// deletes it. nullptr when GDI cannot create it.
HFONT CreateUiFont(const std::wstring& face, UINT dpi);

}  // namespace ui::win32
