#include <algorithm>
#include <cstdio>
#include <string>

#include "../platform/platform.h"
#include "remap.h"

namespace {

// Asks one number question until it gets a number; a word that is not one is dropped.
DialogueResult askNumber(ConsoleInput& input, const char* prompt, int32_t& value) {
  for (;;) {
    consolePrint("%s", consoleText(prompt));
    long typed = 0;
    switch (input.readNumber(typed)) {
      case NumberInput::ok:
        value = static_cast<int32_t>(typed);
        return DialogueResult::answered;
      case NumberInput::notANumber:
        consolePrint("Error : 数値を入力してください\n");
        break;
      case NumberInput::endOfInput:
        consolePrint("Error : 入力が終了しました\n");
        return DialogueResult::endOfInput;
    }
  }
}

}  // namespace

DialogueResult askTexturePlacement(ConsoleInput& input, const std::string& name,
                                   AtlasFrame& typed) {
  consolePrint("[%s]のサイズを入力\n", name.c_str());
  if (askNumber(input, " width (X): ", typed.width) == DialogueResult::endOfInput ||
      askNumber(input, " height(Y): ", typed.height) == DialogueResult::endOfInput) {
    return DialogueResult::endOfInput;
  }
  consolePrint("結合後の座標を入力してください\n");
  if (askNumber(input, " startPos X:", typed.startX) == DialogueResult::endOfInput ||
      askNumber(input, " startPos Y:", typed.startY) == DialogueResult::endOfInput) {
    return DialogueResult::endOfInput;
  }
  return DialogueResult::answered;
}

DialogueResult askMergedTexture(ConsoleInput& input, MergedTexture& merged) {
  consolePrint("結合後のテクスチャファイル名を入力してください。\n");
  consolePrint(" filename:");
  if (!input.readWord(merged.imageName)) {
    consolePrint("Error : 入力が終了しました\n");
    return DialogueResult::endOfInput;
  }
  merged.imageName.resize(std::min(merged.imageName.size(), kRunTextLimit));
  consolePrint("結合後テクスチャのサイズを入力してください\n");
  if (askNumber(input, " width (X): ", merged.width) == DialogueResult::endOfInput ||
      askNumber(input, " height(Y): ", merged.height) == DialogueResult::endOfInput) {
    return DialogueResult::endOfInput;
  }
  return DialogueResult::answered;
}
