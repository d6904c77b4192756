#include <cstdio>
#include <string>

#include "../driver/driver.h"
#include "atlas.h"

AtlasDocument atlasDocument;

void normaliseQuotes(std::string& path) {
  if (!path.empty() && path[0] == '"') path.erase(0, 1);
  for (char& c : path) {
    if (c == '"') c = ' ';
  }
}

void askAtlasPath(std::string& atlasPath) {
  consolePrint(
      "JSONファイルを入力[D&D Enter]してください。\n"
      "(見つからない/読めない)場合はパラメータを手入力することになります)\n");
  readInputLine(atlasPath);
  normaliseQuotes(atlasPath);
}

bool loadAtlasDocument(const std::string& path) {
  if (path.size() > kRunTextLimit) {
    // Too long for the run to hold: refused as a file that cannot be opened.
    consolePrint("Error : 指定されたファイルの読み込みに失敗しました\n");
    consolePrint("File Name : %s\n", path.c_str());
    return false;
  }
  FileBytes bytes;
  if (!loadWholeFile(path.c_str(), bytes)) return false;
  picojson::value parsed;
  std::string error;
  const char* first = bytes.data.get();
  picojson::parse(parsed, first, first + bytes.size, &error);
  if (!error.empty()) return false;
  AtlasDocument loaded;
  std::string where;
  if (!readAtlasEntries(parsed, loaded.entries, where)) {
    consolePrint("Error : JSONファイルの形式が正しくありません [%s]\n", where.c_str());
    return false;
  }
  loaded.root = std::move(parsed);
  atlasDocument = std::move(loaded);
  return true;
}

bool runAtlasIntake(const std::string* givenPath, std::string& atlasPath, AtlasFrameList& frames,
                    std::string& mergedImageName, int32_t& mergedWidth, int32_t& mergedHeight) {
  if (givenPath) {
    atlasPath = *givenPath;
  } else {
    askAtlasPath(atlasPath);
  }
  if (!loadAtlasDocument(atlasPath)) {
    consolePrint("見つかりませんでした[%s]\n", atlasPath.c_str());
    consolePrint("テクスチャ情報は手入力してください\n");
    return false;
  }
  consolePrint("JSONファイルを読み込みました[%s]\n", atlasPath.c_str());
  readAtlasContents(frames, mergedImageName, mergedWidth, mergedHeight);
  return true;
}
