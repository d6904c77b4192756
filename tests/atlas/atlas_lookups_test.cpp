#include <gtest/gtest.h>

#include "atlas/atlas.h"

TEST(MapTextureName, CutsAtTheLastTgaPastTheFirstCharacter) {
  const struct {
    const char* given;
    const char* mapped;
  } cases[] = {
      {"wall.tga", "wall.png"}, {"a.tga.tga", "a.tga.png"}, {"x.tgabak", "x.png"},
      {"..tga", "..png"},       {"wall.TGA", "wall.TGA"},   {"wall.png", "wall.png"},
      {".tga", ".tga"},         {"", ""},
  };
  for (const auto& c : cases) {
    std::string name = c.given;
    mapTextureName(name);
    EXPECT_EQ(name, c.mapped) << c.given;
  }
}
