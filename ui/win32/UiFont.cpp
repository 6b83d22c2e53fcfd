/*
 * Picks a font face that can draw a given text and creates fonts from it at a given resolution.
 * ChooseFace tries the preferred faces and then the installed ones, testing each through
 * HasEveryGlyph with a real GDI font. CreateUiFont starts from the system's message font and
 * replaces its face and scale, so both the test and the window use the same recipe.
 */
#include "ui/win32/UiFont.h"

#include <algorithm>
#include <memory>

namespace ui::win32 {

namespace {

constexpr UINT kBaseDpi = 96;

LOGFONTW MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // Asked for 96 dots per inch whatever the screen, because CreateUiFont scales the height from
  // that base.
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, kBaseDpi))
    return metrics.lfMessageFont;
  LOGFONTW fallback{};
  fallback.lfHeight = -12;  // 9 points at 96 dots per inch
  fallback.lfWeight = FW_NORMAL;
  fallback.lfCharSet = DEFAULT_CHARSET;
  wcscpy_s(fallback.lfFaceName, LF_FACESIZE, L"Segoe UI");
  return fallback;
}

struct DeleteDc {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct DeleteGdiObject {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};

// Called by GDI for each font found; a face can be reported once per character set, hence the
// duplicate check. Returning nonzero continues the enumeration.
int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM faces) {
  auto& list = *reinterpret_cast<std::vector<std::wstring>*>(faces);
  std::wstring face = font->lfFaceName;
  // "@Face" is the same face turned for vertical writing.
  if (!face.empty() && face[0] != L'@' && std::find(list.begin(), list.end(), face) == list.end()) list.push_back(face);
  return 1;
}

std::vector<std::wstring> InstalledFaces() {
  std::vector<std::wstring> faces;
  std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc> dc(CreateCompatibleDC(nullptr));
  if (!dc) return faces;
  LOGFONTW query{};
  // With this character set and an empty face name, the enumeration covers the faces of all
  // character sets.
  query.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc.get(), &query, CollectFace, reinterpret_cast<LPARAM>(&faces), 0);
  return faces;
}

}  // namespace

std::vector<std::wstring> PreferredFaces() {
  return {MessageFont().lfFaceName, L"Yu Gothic UI", L"Meiryo UI", L"MS UI Gothic"};
}

bool HasEveryGlyph(const std::wstring& face, const std::wstring& text) {
  std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc> dc(CreateCompatibleDC(nullptr));
  std::unique_ptr<std::remove_pointer_t<HFONT>, DeleteGdiObject> font(CreateUiFont(face, kBaseDpi));
  if (!dc || !font) return false;
  HGDIOBJ previous = SelectObject(dc.get(), font.get());
  std::vector<WORD> glyphs(text.size());
  const DWORD done = GetGlyphIndicesW(dc.get(), text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                      GGI_MARK_NONEXISTING_GLYPHS);
  // The font must leave the device context before its owner deletes it.
  SelectObject(dc.get(), previous);
  // With the flag above, 0xFFFF marks a character the font lacks.
  return done != GDI_ERROR && std::none_of(glyphs.begin(), glyphs.end(), [](WORD glyph) { return glyph == 0xFFFF; });
}

std::wstring ChooseFace(const std::wstring& text) {
  std::vector<std::wstring> preferred = PreferredFaces();
  for (const auto& face : preferred) {
    if (HasEveryGlyph(face, text)) return face;
  }
  for (const auto& face : InstalledFaces()) {
    if (std::find(preferred.begin(), preferred.end(), face) == preferred.end() && HasEveryGlyph(face, text))
      return face;
  }
  // Always present, since the preferred list starts with the message font's face.
  return preferred.front();
}

HFONT CreateUiFont(const std::wstring& face, UINT dpi) {
  LOGFONTW font = MessageFont();
  // A negative height is the character height and keeps its sign: -12 at 144 dots per inch becomes
  // -12 * 144 / 96 = -18.
  font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), kBaseDpi);
  font.lfWidth = 0;
  // Keeps the message font's own character set from steering GDI away from the requested face.
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  wcsncpy_s(font.lfFaceName, LF_FACESIZE, face.c_str(), _TRUNCATE);
  return CreateFontIndirectW(&font);
}

}  // namespace ui::win32
