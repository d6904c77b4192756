/*
 * Turns a message key into its Japanese wording by using the key's number as an index into a
 * constant table. While compiling, a constexpr function compares the key written in each row with
 * the row's position, and a static_assert turns a mismatch into a build error; the lookup relies
 * on that and neither searches nor compares at run time. The table is constant data, so nothing
 * has to be set up before the first lookup. Wordings with printf conversions are handed back
 * unfilled, and putting in the arguments is left to the caller.
 */
#include <iterator>

#include "base.h"

namespace {

// Holds only an enum value and a pointer to a literal, so the whole table can be a constant
// expression. The check below needs that to read the rows during compilation; a member such as
// std::string would get in its way.
struct TextEntry {
  // Read only by the compile-time check. The lookup goes by position, so this key proves that a
  // row sits in the right place and does not help to find it.
  Text key;
  // Where the wording has conversions, their number, order and types are a contract with the code
  // that prints it. The row for frameOutsideMerged, for example, takes one string and then six
  // ints, and %llu needs an unsigned long long. Rewording a row must leave that sequence as it is.
  const char* japanese;
};

// One row per text, in the order of the keys.
constexpr TextEntry kTexts[] = {
    // Whole-file loading.
    {Text::cannotOpenFile, "Error : 指定されたファイルの読み込みに失敗しました\n"},
    {Text::fileName, "File Name : %s\n"},
    {Text::readSizeMismatch, "Error : 読み込みサイズとサイズが一致していません\n"},
    {Text::pausePrompt, "続行するには何かキーを押してください . . . "},
    // The command line and the run around the merge.
    {Text::usage, "使い方 : quorvix [オプション] xFile [xFile ...]\n"},
    {Text::help,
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
     "  --keep normals,colors   法線 (MeshNormals) や頂点カラー (MeshVertexColors) も出力します\n"
     "  --loose-names           名前が一致しないテクスチャを、フォルダ・拡張子・大文字小文字を\n"
     "                          無視してフレームと照合します\n"
     "  -h, --help              このヘルプを表示します\n"
     "  --version               バージョンを表示します\n"
     "  --                      以降の引数をすべてファイルとして扱います\n"
     "\n"
     "入力:\n"
     "  .x ファイル   DirectX のテキスト形式 (xof ...txt)、バイナリ形式 (bin) と圧縮形式\n"
     "                (tzip, bzip)。Mesh, MeshNormals, MeshTextureCoords, MeshMaterialList,\n"
     "                Material, TextureFilename を読みます\n"
     "  アトラス記述  JSON。\"frames\" (オブジェクトまたは \"filename\" 付きの配列) の各画像の\n"
     "                \"frame\" の x, y と \"sourceSize\" の w, h、\"meta\" の \"image\" と\n"
     "                \"size\" の w, h を読みます。複数ページの \"textures\" 配列と、\"meta\" の\n"
     "                \"related_multi_packs\" が示す他のページも読みます\n"},
    {Text::version, "quorvix %s\n"},
    {Text::optionWithoutValue, "Error : オプションに値がありません [%s]\n"},
    {Text::unknownEncoding, "Error : 文字コードは cp932 か utf-8 を指定してください [%s]\n"},
    {Text::unknownKeep,
     "Error : --keep には normals か colors (カンマ区切り) を指定してください [%s]\n"},
    {Text::unknownOption, "Error : 不明なオプションです [%s]\n"},
    {Text::noInputFile, "quorvix xFile\n"},
    {Text::completed, "完了しました。\n"},
    // The merge.
    {Text::readingFile, "[%d] %s\n"},
    {Text::noMaterial, "Error : マテリアルがありません\n"},
    // The atlas intake.
    {Text::atlasPrompt,
     "JSONファイルを入力[D&D Enter]してください。\n"
     "(見つからない/読めない)場合はパラメータを手入力することになります)\n"},
    {Text::atlasShapeError, "Error : JSONファイルの形式が正しくありません [%s]\n"},
    {Text::atlasNotFound, "見つかりませんでした[%s]\n"},
    {Text::enterTexturesByHand, "テクスチャ情報は手入力してください\n"},
    {Text::atlasLoaded, "JSONファイルを読み込みました[%s]\n"},
    {Text::atlasPageMissing, "Error : アトラスのページを読み込めませんでした [%s]\n"},
    {Text::mergedTextureName, "結合後テクスチャファイル[%s]\n"},
    {Text::looseNameMatched, "テクスチャ名をゆるく照合しました [%s] -> [%s]\n"},
    {Text::looseNameAmbiguous,
     "Warning : 照合できるフレームが複数あるため決められません [%s] : %s\n"},
    {Text::looseNameHint,
     "Note : テクスチャ [%s] はフレーム [%s] と照合できます (--loose-names で使います)\n"},
    // Reading ".x" files.
    {Text::unbalancedBraces, "Error : カッコが一致していません\n"},
    {Text::tokenMismatch, "Error : 想定トークンと読込トークンが一致しません\n"},
    {Text::expectedToken, "想定トークン：%s\n"},
    {Text::readToken, "読込トークン：%s\n"},
    {Text::vertexCountMismatch, "Error : 頂点数が一致していません\n"},
    {Text::faceCountMismatch, "Error : 面数が一致していません\n"},
    {Text::normalCountMismatch, "Error : 法線数が一致していません\n"},
    {Text::faceNormalCountMismatch, "Error : 面数と法線インデックス数が一致していません\n"},
    {Text::texCoordCountMismatch, "Error : テクスチャ座標数が一致していません\n"},
    {Text::materialCountMismatch, "Error : マテリアル数が一致していません\n"},
    {Text::faceMaterialCountMismatch, "Error : 面数とマテリアルリスト数が一致しません\n"},
    {Text::materialNotFound, "Error : マテリアルが見つかりません [%s]\n"},
    {Text::faceCornerCountInvalid, "Error : 面の頂点数が正しくありません [%s][%s][%s] 面 %d\n"},
    {Text::faceIndexOutOfRange,
     "Error : 面の頂点番号が頂点リストの外を指しています [%s][%s] 面 %d\n"},
    {Text::textureNameUnclosed, "Error : テクスチャファイル名の文字列が閉じていません [%s][%s]\n"},
    {Text::binaryTokenUnknown,
     "Error : バイナリ形式のXファイルに不明な種類のトークンがあります [%s] 種類 %u 位置 %llu\n"},
    {Text::floatSizeUnknown,
     "Error : Xファイルのヘッダの実数のサイズが 0032 でも 0064 でもありません [%s]\n"},
    {Text::compressedBlockBroken,
     "Error : 圧縮されたXファイルのブロックを展開できません [%s] ブロック %llu\n"},
    {Text::compressedSizeMismatch,
     "Error : 圧縮されたXファイルの展開後のサイズが記載と一致しません [%s] 記載 %llu 展開 %llu\n"},
    {Text::compressedTooLarge,
     "Error : 圧縮されたXファイルの展開後のサイズが上限を超えます [%s] 上限 %llu\n"},
    {Text::droppedContent, "Note : [%s] の次の内容は出力に含まれません: %s\n"},
    {Text::droppedSkinWeights, "スキンウェイト"},
    {Text::droppedAnimation, "アニメーション"},
    {Text::droppedEffects, "エフェクト"},
    {Text::droppedFrames, "メッシュのないフレーム %llu 個"},
    // The coverage checks.
    {Text::coverageHeading, "[テクスチャ情報不足チェック]\n"},
    {Text::coverageSecondHeading, "[テクスチャ情報不足チェック2]\n"},
    {Text::missingTexture, "%s\n"},
    {Text::texturesMissing, "\n上記ファイル情報が見つかりません.\n"},
    {Text::maybeUnusedMaterial,
     "使用していない材質の可能性がありますので、あとでまたチェックします。\n"},
    {Text::usedTextureMissing, "(使用しているはずなのに、見つかりません)\n"},
    {Text::runEnds, "終了します\n"},
    {Text::noTextureMissing, "不足テクスチャはありませんでした。\n\n"},
    // Placement and the console entry of what the atlas lacks.
    {Text::gatheringTextures, "テクスチャ情報収集中...\n"},
    {Text::textureRenamed, " 暫定的にファイル名を変更しました. [%s ->%s]\n"},
    {Text::askTextureSize, "[%s]のサイズを入力\n"},
    {Text::askStartPosition, "結合後の座標を入力してください\n"},
    {Text::askMergedName, "結合後のテクスチャファイル名を入力してください。\n"},
    {Text::askMergedSize, "結合後テクスチャのサイズを入力してください\n"},
    {Text::promptWidth, " width (X): "},
    {Text::promptHeight, " height(Y): "},
    {Text::promptStartX, " startPos X:"},
    {Text::promptStartY, " startPos Y:"},
    {Text::promptFileName, " filename:"},
    {Text::enterNumber, "Error : 数値を入力してください\n"},
    {Text::inputEnded, "Error : 入力が終了しました\n"},
    // Vertex usage and the remapping.
    {Text::gatheringVertices, "頂点情報収集中...\n"},
    {Text::meshVertexCount, "[%d][%d]\n"},
    {Text::usageCountMismatch, " vNum = %d, tNum=%d : 一致しないのは予想外。。。 \n"},
    {Text::remapping, "テクスチャ座標修正中...\n"},
    {Text::badMergedSize, "Error : 結合後テクスチャのサイズが正しくありません\n"},
    {Text::placementNotFound, "見つかりません。。。[%s][%s([0]%c)]\n"},
    // Writing the output.
    {Text::writeFailed, "Error : 出力ファイルの書き込みに失敗しました\n"},
    {Text::framesCannotBeUndone,
     "Error : 出力先のフレームの変換行列には逆行列がないため、メッシュを配置できません\n"},
    // The check and the preview.
    {Text::checkHeading, "[UV配置チェック]\n"},
    {Text::coordsOutsideUnit,
     "Warning : テクスチャ座標が0..1の範囲外です [%d][%s][%s] u %s..%s v %s..%s\n"},
    {Text::coordsInTrimmedMargin,
     "Warning : テクスチャ座標が切り詰められた余白に届いています [%d][%s][%s] u %s..%s v %s..%s\n"},
    {Text::frameOutsideMerged,
     "Warning : 画像が結合後テクスチャの外にはみ出しています [%s] x=%d y=%d w=%d h=%d "
     "(%dx%d)\n"},
    {Text::framesOverlap, "Warning : 画像の領域が重なっています [%s][%s]\n"},
    {Text::overlapsCut, "Warning : 重なりが多いため、以降の確認を省略しました\n"},
    {Text::noWarnings, "警告はありませんでした。\n"},
    {Text::previewFailed, "Error : プレビューの書き込みに失敗しました\n"},
    {Text::previewWritten, "プレビューを書き出しました[%s]\n"},
    {Text::unplacedTexturesTitle, "配置のないテクスチャ"},
};

// Tests two things, as neither is enough alone: that each row's key equals its index, and that
// there are as many rows as keys. A key entered twice fails the first test, since its second row
// stands at an index the key's number cannot equal.
constexpr bool rowsFollowTheKeys() {
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    // The enumerators have no explicit values, so they count up from 0: cannotOpenFile is 0,
    // fileName 1, readSizeMismatch 2. Were the rows of the last two swapped, index 1 would hold a
    // key of value 2 and the result would be false. The cast is needed because an enum class does
    // not convert to a number by itself.
    if (static_cast<size_t>(kTexts[i].key) != i) return false;
  }
  // Catches rows missing at the end, which the loop cannot see because it stops at the table's own
  // length. A table of just the first three rows would pass the loop for 0, 1 and 2 and fail here,
  // 3 being less than the value of Text::count.
  return std::size(kTexts) == static_cast<size_t>(Text::count);
}
// A key added in the middle of the enum raises the value of every later key by one, so the build
// stops here until its row is added at the same place in the table.
static_assert(rowsFollowTheKeys(), "every key has one row, in the order of the keys");

}  // namespace

// The pointer leads to a string literal, which lasts as long as the program: callers may keep it
// and must not free it. The key has to be that of a text. Text::count is no text, and no bound is
// checked here.
const char* textOf(Text key) {
  // Text::fileName, for example, has the value 1 and so gives the second row, "File Name : %s"
  // with its line break, the %s still in place.
  return kTexts[static_cast<size_t>(key)].japanese;
}
