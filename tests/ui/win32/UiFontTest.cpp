// The choice of the windows' face: the system's message font while it has every glyph, another
// face only for texts it lacks, and the message font again when no face has them all.
#include <gtest/gtest.h>

#include "ui/win32/UiFont.h"

namespace {

using ui::win32::ChooseFace;
using ui::win32::HasEveryGlyph;
using ui::win32::PreferredFaces;

TEST(UiFont, TheMessageFontStaysForTextsItCanDraw) {
  EXPECT_EQ(ChooseFace(L"Brenvoxa 0123"), PreferredFaces().front());
}

TEST(UiFont, ATextNoFaceCanDrawFallsBackToTheMessageFont) {
  const std::wstring unassigned = L"\x0378\x0379";  // no character at these code points
  EXPECT_EQ(ChooseFace(unassigned), PreferredFaces().front());
}

TEST(UiFont, JapaneseTextsGetAFaceThatHasThemAll) {
  const std::wstring texts = L"処理中・・・キャンセルエンコードデコード";
  const std::wstring face = ChooseFace(texts);
  EXPECT_TRUE(HasEveryGlyph(face, texts)) << face.size();
  EXPECT_FALSE(HasEveryGlyph(face, L"\x0378"));  // the test itself can tell a missing glyph
}

}  // namespace
