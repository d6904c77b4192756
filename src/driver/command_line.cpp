#include <cstdio>
#include <cstring>
#include <string>

#include "driver.h"

namespace {

const char kUsage[] = "使い方 : quorvix [オプション] xFile [xFile ...]\n";

bool refuse(const char* message, const char* argument) {
  consolePrint("%s", consoleText(message));
  consolePrint("[%s]\n", argument);
  consolePrint("%s", consoleText(kUsage));
  return false;
}

bool isOption(const char* argument, const char* longName, const char* shortName = nullptr) {
  return std::strcmp(argument, longName) == 0 ||
         (shortName && std::strcmp(argument, shortName) == 0);
}

}  // namespace

bool parseCommandLine(int argc, char** argv, CommandLine& commandLine) {
  commandLine = CommandLine{};
  int i = 1;
  for (; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) {
      ++i;
      break;
    }
    if (argument[0] != '-' || argument[1] == '\0') break;
    bool takesValue = isOption(argument, "--atlas") || isOption(argument, "--output", "-o") ||
                      isOption(argument, "--encoding") || isOption(argument, "--preview");
    if (takesValue && i + 1 >= argc) return refuse("Error : オプションに値がありません ", argument);
    if (isOption(argument, "--atlas")) {
      commandLine.atlasGiven = true;
      commandLine.atlasPath = argv[++i];
    } else if (isOption(argument, "--output", "-o")) {
      commandLine.outputGiven = true;
      commandLine.outputPath = argv[++i];
    } else if (isOption(argument, "--encoding")) {
      const char* value = argv[++i];
      if (std::strcmp(value, "cp932") == 0) {
        setConsoleEncoding(TextEncoding::cp932);
      } else if (std::strcmp(value, "utf-8") == 0) {
        setConsoleEncoding(TextEncoding::utf8);
      } else {
        return refuse("Error : 文字コードは cp932 か utf-8 を指定してください ", value);
      }
    } else if (isOption(argument, "--preview")) {
      commandLine.previewGiven = true;
      commandLine.previewPath = argv[++i];
    } else if (isOption(argument, "--check")) {
      commandLine.check = true;
    } else if (isOption(argument, "--no-pause")) {
      commandLine.noPause = true;
    } else if (isOption(argument, "--help", "-h")) {
      commandLine.showHelp = true;
    } else if (isOption(argument, "--version")) {
      commandLine.showVersion = true;
    } else {
      return refuse("Error : 不明なオプションです ", argument);
    }
  }
  for (; i < argc; ++i) commandLine.inputPaths.push_back(argv[i]);
  return true;
}

void printHelp() {
  consolePrint("%s", consoleText(kUsage));
  consolePrint(
      "\n"
      ".x ファイルのメッシュのテクスチャ座標を、アトラス記述(JSON)が示す結合テクスチャ上の\n"
      "位置へ移し、最後の .x ファイル名に \"_m.x\" を付けたファイルへ書き出します。\n"
      "\n"
      "オプション:\n"
      "  --atlas PATH            アトラス記述を指定します (入力を求めません)\n"
      "  -o, --output PATH       出力ファイルを指定します (既定: 最後の .x ファイル名 + \"_m.x\")\n"
      "  --no-pause              終了時にキー入力を待ちません\n"
      "  --encoding cp932|utf-8  メッセージの文字コードを指定します\n"
      "  --check                 アトラスに収まらない座標や画像の配置を警告します\n"
      "  --preview FILE.svg      UV 配置のプレビュー画像 (SVG) を書き出します (--check "
      "を含みます)\n"
      "  -h, --help              このヘルプを表示します\n"
      "  --version               バージョンを表示します\n"
      "  --                      以降の引数をすべてファイルとして扱います\n"
      "\n"
      "入力:\n"
      "  .x ファイル   DirectX のテキスト形式 (xof ...txt)。Mesh, MeshNormals,\n"
      "                MeshTextureCoords, MeshMaterialList, Material, TextureFilename を読みます\n"
      "  アトラス記述  JSON。\"frames\" (オブジェクトまたは \"filename\" 付きの配列) の各画像の\n"
      "                \"frame\" の x, y と \"sourceSize\" の w, h、\"meta\" の \"image\" と\n"
      "                \"size\" の w, h を読みます\n");
}
