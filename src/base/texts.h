// The one table of the tool's fixed texts, visible to the compiler: a call that prints a text
// names its key as a template argument, and its arguments are checked against the conversions
// of the text's row. Included through base.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <type_traits>

#include "base.h"

// Keeps the wording of each fixed message in Japanese and English in one array, and proves at
// compile time that the array and the calls checked against it are consistent. A key's numeric
// value is the index of its row, so the lookups do no search and rest on the assertion about row
// order. A small parser turns a printf format into a list of conversion kinds. One assertion uses
// it to compare the two columns of each row, and a template check compares a call's argument types
// with the Japanese column, so a call that passes fits both languages. What is left for run time
// is the lookup and the filling of the string.
struct TextEntry {
  // Read by rowsFollowTheKeys alone: the lookups go by position, so the key is here to prove that
  // the position is right.
  Text key;
  // The column a call's arguments are checked against. The English column needs no check per call,
  // because columnsAgree has already held the two together.
  const char* japanese;
  const char* english;  // ASCII only, so that it reads the same in every encoding
};

// One row per text, in the order of the keys.
inline constexpr TextEntry kTexts[] = {
    // Whole-file loading.
    {Text::cannotOpenFile, "Error : 指定されたファイルの読み込みに失敗しました\n",
     "Error : the file cannot be read\n"},
    {Text::fileName, "File Name : %s\n", "File Name : %s\n"},
    {Text::readSizeMismatch, "Error : 読み込みサイズとサイズが一致していません\n",
     "Error : fewer bytes were read than the file holds\n"},
    {Text::pausePrompt, "続行するには何かキーを押してください . . . ",
     "Press any key to continue . . . "},
    // The command line and the run around the merge.
    {Text::usage, "使い方 : quorvix [オプション] xFile [xFile ...]\n",
     "Usage : quorvix [options] xFile [xFile ...]\n"},
    {Text::help,
     "\n"
     ".x ファイルのメッシュのテクスチャ座標を、アトラス記述(JSON)が示す結合テクスチャ上の\n"
     "位置へ移し、最後の .x ファイル名に \"_m.x\" を付けたファイルへ書き出します。\n"
     "\n"
     "オプション:\n",
     "\n"
     "Moves the texture coordinates of the meshes of .x files to where their textures lie in\n"
     "the merged texture an atlas description (JSON) gives, and writes the last .x file's name\n"
     "with \"_m.x\" appended.\n"
     "\n"
     "Options:\n"},
    {Text::helpOptionLine, "  %s  %s\n", "  %s  %s\n"},
    {Text::helpAtlas, "アトラス記述を指定します (入力を求めません)",
     "the atlas description (no question is asked)"},
    {Text::helpOutput, "出力ファイルを指定します (既定: 最後の .x ファイル名 + \"_m.x\")",
     "the output file (default: the last .x file's name + \"_m.x\")"},
    {Text::helpNoPause, "終了時にキー入力を待ちません", "never wait for a key at the end"},
    {Text::helpEncoding, "メッセージの文字コードを指定します", "the encoding of the messages"},
    {Text::helpLang, "メッセージの言語を指定します (既定: ja)",
     "the language of the messages (default: ja)"},
    {Text::helpCheck, "アトラスに収まらない座標や画像の配置を警告します",
     "warn about coordinates and frames the atlas cannot hold"},
    {Text::helpPreview, "UV 配置のプレビュー画像 (SVG) を書き出します (--check を含みます)",
     "also write a picture of the UV layout (SVG; implies --check)"},
    {Text::helpKeep, "法線 (MeshNormals) や頂点カラー (MeshVertexColors) も出力します",
     "also write normals (MeshNormals) and vertex colours\n"
     "(MeshVertexColors)"},
    {Text::helpSingleMaterial,
     "マテリアルをページごとに一つ (テクスチャのない面には一つ) にまとめます:\n"
     "面の色は、まとめたマテリアルの色になります",
     "one material per page (and one for faces without texture):\n"
     "every face takes the colours of its merged material"},
    {Text::helpMergeMeshes, "すべてのメッシュを一つにまとめます (フレームの変換は頂点に適用します)",
     "merge every mesh into one, the frames' transforms applied to it"},
    {Text::helpDepfile, "make 形式の依存関係 (書いたファイルと読んだファイル) を書き出します",
     "write a make rule of the files written and the files read"},
    {Text::helpPack,
     "メッシュのテクスチャからアトラスを作成して使います (--atlas とは\n"
     "同時に使えません)。ATLAS.json と、複数ページなら ATLAS_1.png ...",
     "build the atlas from the meshes' textures and use it (not with\n"
     "--atlas): ATLAS.json beside it, ATLAS_1.png ... for more pages"},
    {Text::helpMaxSize, "--pack のページの最大の辺 (既定: 4096)",
     "the largest side of a --pack page (default: 4096)"},
    {Text::helpPadding, "--pack の画像の周りの余白 (既定: 2、dds では 4)",
     "the pixels around each --pack image (default: 2; 4 for dds)"},
    {Text::helpMaxRepeat, "--pack で繰り返すテクスチャを縦横に並べてよい回数 (1 から 64、既定: 4)",
     "how often --pack may tile a texture across or down (1 to 64, default: 4)"},
    {Text::helpPot, "--pack のページの辺を 2 のべき乗にします",
     "--pack pages with sides that are powers of two"},
    {Text::helpPngLevel, "--pack の PNG ページの圧縮: 1 (速い) から 9 (小さい) (既定: 3)",
     "how hard --pack compresses PNG pages: 1 the fastest to 9\n"
     "the smallest (default: 3)"},
    {Text::helpPageFormat, "--pack のページの形式: png か dds (BC1/BC3、ミップマップ付き)",
     "the format of --pack pages: png, or dds (BC1/BC3 with mip\n"
     "levels)"},
    {Text::helpBakeColors,
     "マテリアルの色をテクスチャの写しに掛け、テクスチャのない色は\n"
     "色見本としてアトラスに入れます (--pack か --atlas と共に)",
     "multiply each material's colour into a copy of its texture, and\n"
     "put colours without texture on the atlas as swatches (with --pack\n"
     "or --atlas)"},
    {Text::helpTextures, "--pack で画像を探すフォルダを加えます (何度でも)",
     "one more folder where --pack looks for the images (repeatable)"},
    {Text::helpLooseNames,
     "名前が一致しないテクスチャを、フォルダ・拡張子・大文字小文字を\n"
     "無視してフレームと照合します",
     "match a texture no frame name matches by its base name,\n"
     "ignoring folders, extension and letter case"},
    {Text::helpSnapTexels,
     "座標を元テクスチャの整数テクセル位置へ切り捨ててから移します\n"
     "(以前の版と同じ出力。既定では正確な位置へ移します)",
     "snap coordinates down to whole texels of their own texture\n"
     "first, as earlier versions did (default: exact)"},
    {Text::helpThreads, "N 個のスレッドで処理します (既定: すべてのコア)",
     "work on N threads (default: every core)"},
    {Text::helpHelp, "このヘルプを表示します", "show this help"},
    {Text::helpVersion, "バージョンを表示します", "show the version"},
    {Text::helpEndOfOptions, "以降の引数をすべてファイルとして扱います",
     "take every later argument as a file"},
    {Text::helpInput,
     "\n"
     "入力:\n"
     "  .x ファイル   DirectX のテキスト形式 (xof ...txt)、バイナリ形式 (bin) と圧縮形式\n"
     "                (tzip, bzip)。Mesh, MeshNormals, MeshTextureCoords, MeshMaterialList,\n"
     "                Material, TextureFilename を読みます\n"
     "  アトラス記述  JSON。\"frames\" (オブジェクトまたは \"filename\" 付きの配列) の各画像の\n"
     "                \"frame\" の x, y と \"sourceSize\" の w, h、\"meta\" の \"image\" と\n"
     "                \"size\" の w, h を読みます。複数ページの \"textures\" 配列と、\"meta\" の\n"
     "                \"related_multi_packs\" が示す他のページも読みます\n",
     "\n"
     "Input:\n"
     "  .x files     DirectX text (xof ...txt), binary (bin) and compressed (tzip, bzip)\n"
     "               forms: Mesh, MeshNormals, MeshTextureCoords, MeshMaterialList,\n"
     "               Material, TextureFilename\n"
     "  atlas        JSON: each image's \"frame\" x, y and \"sourceSize\" w, h under\n"
     "               \"frames\" (an object, or an array with \"filename\"), and the \"image\"\n"
     "               and \"size\" w, h under \"meta\"; also the multi-page \"textures\" array\n"
     "               and the other pages \"meta\" names in \"related_multi_packs\"\n"},
    {Text::helpExitStatus,
     "\n"
     "終了ステータス:\n"
     "  0  完了 (すべての入力が出力に入っています)\n"
     "  1  途中で終了 (何も書き出していません)\n"
     "  2  コマンドラインを解釈できません\n"
     "  3  書き出しましたが、出力に入っていない入力があります (標準エラーに示します)\n"
     "  4  書き出しましたが、それを伝えられません: 標準出力に書けないか、出力を置いた後で\n"
     "     依存関係ファイルを書き出せません (原因は標準エラーに示します)\n",
     "\n"
     "Exit status:\n"
     "  0  completed: every input is in the output\n"
     "  1  ended early: nothing was written\n"
     "  2  the command line was not understood\n"
     "  3  written, but an input was left out (named on standard error)\n"
     "  4  written, but the run could not report it: standard output failed, or the depfile\n"
     "     could not be written once the outputs were in place (the cause on standard error)\n"},
    {Text::version, "quorvix %s\n", "quorvix %s\n"},
    {Text::optionWithoutValue, "Error : オプションに値がありません [%s]\n",
     "Error : the option needs a value [%s]\n"},
    {Text::unknownEncoding, "Error : 文字コードは cp932 か utf-8 を指定してください [%s]\n",
     "Error : the encoding must be cp932 or utf-8 [%s]\n"},
    {Text::unknownLanguage, "Error : 言語は ja か en を指定してください [%s]\n",
     "Error : the language must be ja or en [%s]\n"},
    {Text::unknownKeep,
     "Error : --keep には normals か colors (カンマ区切り) を指定してください [%s]\n",
     "Error : --keep takes normals or colors (comma-separated) [%s]\n"},
    {Text::unknownPageFormat, "Error : ページの形式は png か dds を指定してください [%s]\n",
     "Error : the page format must be png or dds [%s]\n"},
    {Text::badThreadCount, "Error : --threads には 1 から 1024 までの数を指定してください [%s]\n",
     "Error : --threads takes a number from 1 to 1024 [%s]\n"},
    {Text::unknownOption, "Error : 不明なオプションです [%s]\n", "Error : unknown option [%s]\n"},
    {Text::packWithAtlas, "Error : --pack と --atlas は同時に指定できません\n",
     "Error : --pack and --atlas cannot be given together\n"},
    {Text::ddsPaddingTooSmall,
     "Error : DDS のページの余白 (--padding) は 4 以上で指定してください [%d]\n",
     "Error : DDS pages need a --padding of 4 or more [%d]\n"},
    {Text::ddsNotWritten, "Error : この版は DDS のページを書き出せません (--page-format dds)\n",
     "Error : this build does not write DDS pages (--page-format dds)\n"},
    {Text::bakeWithoutAtlas, "Error : --bake-colors は --pack か --atlas と共に指定してください\n",
     "Error : --bake-colors needs --pack or --atlas\n"},
    {Text::badNumberValue, "Error : 値は範囲内の整数で指定してください [%s]\n",
     "Error : the value must be a whole number in range [%s]\n"},
    {Text::noInputFile, "quorvix xFile\n", "quorvix xFile\n"},
    {Text::seeHelp, "オプションの一覧は quorvix --help で表示します\n",
     "quorvix --help lists the options\n"},
    {Text::completed, "完了しました。\n", "Done.\n"},
    {Text::inputsLeftOut, "Warning : 出力に入っていない入力があります (%zu 個) : %s\n",
     "Warning : inputs left out of the output (%zu) : %s\n"},
    {Text::outputIsAnInput, "Error : 書き込み先が読み込むファイルと同じです [%s]\n",
     "Error : the file to write is one the run reads [%s]\n"},
    {Text::depfileCannotName,
     "Error : make と ninja がそのまま読み戻せる形で依存関係ファイルに書けない名前です [%s]\n",
     "Error : the dependency file cannot name this path so that make and ninja read it back as "
     "it is [%s]\n"},
    // The merge.
    {Text::readingFile, "[%d] %s\n", "[%d] %s\n"},
    {Text::noMaterial, "Error : マテリアルがありません\n", "Error : there is no material\n"},
    {Text::noMesh, "Error : メッシュがありません\n", "Error : there is no mesh\n"},
    // The atlas intake.
    {Text::atlasPrompt,
     "JSONファイルを入力[D&D Enter]してください。\n"
     "(見つからない/読めない)場合はパラメータを手入力することになります)\n",
     "Enter the JSON file (type or drop it, then Enter).\n"
     "(If it cannot be found or read, the parameters are entered by hand.)\n"},
    {Text::atlasShapeError, "Error : JSONファイルの形式が正しくありません [%s]\n",
     "Error : the JSON file is not of a known shape [%s]\n"},
    {Text::atlasNotFound, "見つかりませんでした[%s]\n", "Not found [%s]\n"},
    {Text::enterTexturesByHand, "テクスチャ情報は手入力してください\n",
     "Enter the texture information by hand\n"},
    {Text::atlasLoaded, "JSONファイルを読み込みました[%s]\n", "Read the JSON file [%s]\n"},
    {Text::atlasPageMissing, "Error : アトラスのページを読み込めませんでした [%s]\n",
     "Error : a page of the atlas cannot be read [%s]\n"},
    {Text::mergedTextureName, "結合後テクスチャファイル[%s]\n", "Merged texture file [%s]\n"},
    {Text::frameOffItsPage, "Warning : 画像が結合後テクスチャの完全に外にあります [%s]\n",
     "Warning : the image lies wholly outside the merged texture [%s]\n"},
    {Text::looseNameMatched, "テクスチャ名をゆるく照合しました [%s] -> [%s]\n",
     "Texture name matched loosely [%s] -> [%s]\n"},
    {Text::looseNameAmbiguous,
     "Warning : 照合できるフレームが複数あるため決められません [%s] : %s\n",
     "Warning : several frames match, none is taken [%s] : %s\n"},
    {Text::looseNameHint,
     "Note : テクスチャ [%s] はフレーム [%s] と照合できます (--loose-names で使います)\n",
     "Note : texture [%s] matches frame [%s] (--loose-names takes it)\n"},
    {Text::packImageMissing, "Error : テクスチャの画像が見つかりません [%s]\n",
     "Error : the texture\'s image is not found [%s]\n"},
    {Text::packNameTwoImages,
     "Error : 同じ名前のテクスチャが別の画像を指しています [%s] : %s , %s\n",
     "Error : textures named alike are different images [%s] : %s , %s\n"},
    {Text::packLookedIn, "  探した場所 : %s\n", "  looked in : %s\n"},
    {Text::packImageUnusable, "Error : テクスチャの画像を使えません [%s] %s\n",
     "Error : the texture\'s image cannot be used [%s] %s\n"},
    {Text::packKeptTexture, "Note : 繰り返すテクスチャ座標があるため、アトラスに入れません [%s]\n",
     "Note : kept out of the atlas for its repeating coordinates [%s]\n"},
    {Text::packSomeFacesKept,
     "Note : アトラスの写しに収まらないほど繰り返す面は、元のテクスチャのままです [%s]\n",
     "Note : faces that repeat it more than its copy in the atlas holds keep it as it is [%s]\n"},
    {Text::packNothingOnAPage,
     "Note : アトラスに入れるものがないため、モデルを元のマテリアルのまま書き出します\n",
     "Note : nothing can go on an atlas page: the model is written with its own materials\n"},
    {Text::copyNameTooLong,
     "Error : テクスチャ名が長すぎて、アトラスの写しの名前を付けられません [%s]\n",
     "Error : the texture\'s name is too long to name its copy in the atlas [%s]\n"},
    {Text::packBuilt, "アトラスを作成しました[%s] %d ページ\n", "Built the atlas [%s] %d pages\n"},
    // The progress line of a pack run: no line feed, it is written over in place.
    {Text::progressImagesRead, "画像の読み込み %d / %d", "Images read %d / %d"},
    {Text::progressPagesWritten, "ページの書き出し %d / %d", "Pages written %d / %d"},
    // Reading ".x" files.
    {Text::unbalancedBraces, "Error : カッコが一致していません\n",
     "Error : the braces do not match\n"},
    {Text::tokenMismatch, "Error : 想定トークンと読込トークンが一致しません\n",
     "Error : the token read is not the one expected\n"},
    {Text::expectedToken, "想定トークン：%s\n", "Expected token: %s\n"},
    {Text::readToken, "読込トークン：%s\n", "Token read: %s\n"},
    {Text::vertexCountMismatch, "Error : 頂点数が一致していません\n",
     "Error : the vertex count does not match\n"},
    {Text::faceCountMismatch, "Error : 面数が一致していません\n",
     "Error : the face count does not match\n"},
    {Text::normalCountMismatch, "Error : 法線数が一致していません\n",
     "Error : the normal count does not match\n"},
    {Text::faceNormalCountMismatch, "Error : 面数と法線インデックス数が一致していません\n",
     "Error : the face count and the normal index count do not match\n"},
    {Text::texCoordCountMismatch, "Error : テクスチャ座標数が一致していません\n",
     "Error : the texture coordinate count does not match\n"},
    {Text::materialCountMismatch, "Error : マテリアル数が一致していません\n",
     "Error : the material count does not match\n"},
    {Text::faceMaterialCountMismatch, "Error : 面数とマテリアルリスト数が一致しません\n",
     "Error : the face count and the material list count do not match\n"},
    {Text::materialNotFound, "Error : マテリアルが見つかりません [%s]\n",
     "Error : material not found [%s]\n"},
    {Text::faceCornerCountInvalid, "Error : 面の頂点数が正しくありません [%s][%s][%s] 面 %d\n",
     "Error : a face's corner count is not valid [%s][%s][%s] face %d\n"},
    {Text::faceIndexOutOfRange,
     "Error : 面の頂点番号が頂点リストの外を指しています [%s][%s] 面 %d\n",
     "Error : a face names a vertex past the vertex list [%s][%s] face %d\n"},
    {Text::textureNameUnclosed, "Error : テクスチャファイル名の文字列が閉じていません [%s][%s]\n",
     "Error : a texture file name's string is not closed [%s][%s]\n"},
    {Text::textureNameUnwritable,
     "Error : テクスチャファイル名に \" か制御文字があるため書き出せません [%s][%s]\n",
     "Error : a texture file name holds \" or a control character and cannot be written "
     "[%s][%s]\n"},
    {Text::nonFiniteEntry, "Error : 数値が無限大か非数です [%s][%s][%s] 番号 %d\n",
     "Error : a number is infinite or not a number [%s][%s][%s] entry %d\n"},
    {Text::nonFiniteValue, "Error : 数値が無限大か非数です [%s][%s][%s]\n",
     "Error : a number is infinite or not a number [%s][%s][%s]\n"},
    {Text::fvfDataCountMismatch, "Error : FVFData のデータ数が頂点数と一致していません [%s][%s]\n",
     "Error : an FVFData block's data count does not match the vertex count [%s][%s]\n"},
    {Text::meshPassedThrough,
     "Note : [%s][%s] のテクスチャ座標 (FVFData) はアトラスに移せないため、テクスチャとともに"
     "そのまま出力します\n",
     "Note : [%s][%s] keeps its FVFData texture coordinates, which no atlas can hold, and its own "
     "textures\n"},
    {Text::meshWithoutCoordinates,
     "Note : [%s][%s] にはテクスチャ座標がないため、すべて (0, 0) とします\n",
     "Note : [%s][%s] has no texture coordinates: each is taken as (0, 0)\n"},
    {Text::binaryTokenUnknown,
     "Error : バイナリ形式のXファイルに不明な種類のトークンがあります [%s] 種類 %u 位置 %llu\n",
     "Error : a binary .x file holds a token of unknown kind [%s] kind %u at %llu\n"},
    {Text::floatSizeUnknown,
     "Error : Xファイルのヘッダの実数のサイズが 0032 でも 0064 でもありません [%s]\n",
     "Error : the .x header's float size is neither 0032 nor 0064 [%s]\n"},
    {Text::compressedBlockBroken,
     "Error : 圧縮されたXファイルのブロックを展開できません [%s] ブロック %llu\n",
     "Error : a block of a compressed .x file cannot be inflated [%s] block %llu\n"},
    {Text::compressedSizeMismatch,
     "Error : 圧縮されたXファイルの展開後のサイズが記載と一致しません [%s] 記載 %llu 展開 %llu\n",
     "Error : a compressed .x file inflates to another size than it claims [%s] claimed %llu "
     "inflated %llu\n"},
    {Text::compressedTooLarge,
     "Error : 圧縮されたXファイルの展開後のサイズが上限を超えます [%s] 上限 %llu\n",
     "Error : a compressed .x file inflates past the limit [%s] limit %llu\n"},
    {Text::droppedContent, "Note : [%s] の次の内容は出力に含まれません: %s\n",
     "Note : [%s] holds what the output does not: %s\n"},
    {Text::droppedSkinWeights, "スキンウェイト", "skin weights"},
    {Text::droppedAnimation, "アニメーション", "animation"},
    {Text::droppedEffects, "エフェクト", "effects"},
    {Text::droppedFvfData, "FVFData のテクスチャ座標", "FVFData texture coordinates"},
    {Text::droppedFrames, "メッシュのないフレーム %llu 個", "%llu frames without meshes"},
    // The coverage checks.
    {Text::coverageHeading, "[テクスチャ情報不足チェック]\n", "[Texture check]\n"},
    {Text::coverageSecondHeading, "[テクスチャ情報不足チェック2]\n", "[Texture check 2]\n"},
    {Text::missingTexture, "%s\n", "%s\n"},
    {Text::texturesMissing, "\n上記ファイル情報が見つかりません.\n",
     "\nNo information found for the files above.\n"},
    {Text::maybeUnusedMaterial,
     "使用していない材質の可能性がありますので、あとでまたチェックします。\n",
     "They may be unused materials; they are checked again later.\n"},
    {Text::usedTextureMissing, "(使用しているはずなのに、見つかりません)\n",
     "(They are used, and not found.)\n"},
    {Text::runEnds, "終了します\n", "Ending the run\n"},
    {Text::noTextureMissing, "不足テクスチャはありませんでした。\n\n",
     "No texture is missing.\n\n"},
    // Placement and the console entry of what the atlas lacks.
    {Text::gatheringTextures, "テクスチャ情報収集中...\n", "Gathering texture information...\n"},
    {Text::textureRenamed, " 暫定的にファイル名を変更しました. [%s ->%s]\n",
     " File name changed for now. [%s ->%s]\n"},
    {Text::askTextureSize, "[%s]のサイズを入力\n", "Enter the size of [%s]\n"},
    {Text::askStartPosition, "結合後の座標を入力してください\n",
     "Enter its position in the merged texture\n"},
    {Text::askMergedName, "結合後のテクスチャファイル名を入力してください。\n",
     "Enter the merged texture file name.\n"},
    {Text::askMergedSize, "結合後テクスチャのサイズを入力してください\n",
     "Enter the size of the merged texture\n"},
    {Text::promptWidth, " width (X): ", " width (X): "},
    {Text::promptHeight, " height(Y): ", " height(Y): "},
    {Text::promptStartX, " startPos X:", " startPos X:"},
    {Text::promptStartY, " startPos Y:", " startPos Y:"},
    {Text::promptFileName, " filename:", " filename:"},
    {Text::unwritableName, "Error : ファイル名に \" や制御文字は使えません\n",
     "Error : a file name cannot hold \" or control characters\n"},
    {Text::enterNumber, "Error : 数値を入力してください\n", "Error : enter a number\n"},
    {Text::inputEnded, "Error : 入力が終了しました\n", "Error : the input has ended\n"},
    // Vertex usage and the remapping.
    {Text::gatheringVertices, "頂点情報収集中...\n", "Gathering vertex information...\n"},
    {Text::meshVertexCount, "[%d][%d]\n", "[%d][%d]\n"},
    {Text::usageCountMismatch, " vNum = %d, tNum=%d : 一致しないのは予想外。。。 \n",
     " vNum = %d, tNum=%d : they were expected to match \n"},
    {Text::countMismatchMesh,
     "Note : 数が一致しないのはファイル [%s] のメッシュ [%s] (メッシュ %d) です\n",
     "Note : the counts differ in file [%s], mesh [%s] (mesh %d)\n"},
    {Text::remapping, "テクスチャ座標修正中...\n", "Moving texture coordinates...\n"},
    {Text::badMergedSize, "Error : 結合後テクスチャのサイズが正しくありません\n",
     "Error : the merged texture size is not valid\n"},
    {Text::placementNotFound, "見つかりません。。。[%s][%s([0]%c)]\n",
     "Not found [%s][%s([0]%c)]\n"},
    // Writing the output.
    {Text::writeFailed, "Error : 出力ファイルの書き込みに失敗しました\n",
     "Error : the output file cannot be written\n"},
    {Text::writeFailureCause, "原因 : %s\n", "Cause : %s\n"},
    {Text::framesCannotBeUndone,
     "Error : 出力先のフレームの変換行列には逆行列がないため、メッシュを配置できません\n",
     "Error : the output frames\' transform has no inverse, so the meshes cannot be placed\n"},
    {Text::meshNotMerged,
     "Note : [%s] のテクスチャ座標 (FVFData) はそのまま出力するため、このメッシュは結合しません\n",
     "Note : [%s] keeps its FVFData texture coordinates, so it stays a mesh of its own\n"},
    {Text::mergedWithoutNormals,
     "Note : [%s] に法線がないため、結合したメッシュには法線を出力しません\n",
     "Note : [%s] has no normals, so the merged mesh is written without normals\n"},
    {Text::mergedWithoutColors,
     "Note : [%s] に頂点カラーがないため、結合したメッシュには頂点カラーを出力しません\n",
     "Note : [%s] has no vertex colours, so the merged mesh is written without them\n"},
    {Text::meshesTooLargeToMerge,
     "Error : 結合したメッシュの頂点や面の数が多すぎるため、メッシュを結合できません\n",
     "Error : the merged mesh would hold too many vertices or faces to be written\n"},
    {Text::waitingForOtherRun, "Note : 同じ場所に書き込む別の実行が終わるのを待っています [%s]\n",
     "Note : waiting for another run that writes to the same place [%s]\n"},
    {Text::standardOutputFailed, "Error : 標準出力に書き込めませんでした\n",
     "Error : standard output could not be written\n"},
    {Text::outOfMemory, "Error : メモリが足りないため、終了します\n",
     "Error : out of memory; the run ends\n"},
    // The check and the preview.
    {Text::checkHeading, "[UV配置チェック]\n", "[UV layout check]\n"},
    {Text::coordsOutsideUnit,
     "Warning : テクスチャ座標が0..1の範囲外です [%d][%s][%s] u %s..%s v %s..%s\n",
     "Warning : texture coordinates outside 0..1 [%d][%s][%s] u %s..%s v %s..%s\n"},
    {Text::coordsInTrimmedMargin,
     "Warning : テクスチャ座標が切り詰められた余白に届いています [%d][%s][%s] u %s..%s v %s..%s\n",
     "Warning : texture coordinates reach a trimmed-away margin [%d][%s][%s] u %s..%s v %s..%s\n"},
    {Text::frameOutsideMerged,
     "Warning : 画像が結合後テクスチャの外にはみ出しています [%s] x=%d y=%d w=%d h=%d "
     "(%dx%d)\n",
     "Warning : the image reaches past the merged texture [%s] x=%d y=%d w=%d h=%d (%dx%d)\n"},
    {Text::framesOverlap, "Warning : 画像の領域が重なっています [%s][%s]\n",
     "Warning : the images overlap [%s][%s]\n"},
    {Text::overlapsCut, "Warning : 重なりが多いため、以降の確認を省略しました\n",
     "Warning : too many overlaps; the rest are not checked\n"},
    {Text::noWarnings, "警告はありませんでした。\n", "No warnings.\n"},
    {Text::previewFailed, "Error : プレビューの書き込みに失敗しました\n",
     "Error : the preview cannot be written\n"},
    {Text::previewWritten, "プレビューを書き出しました[%s]\n", "Wrote the preview [%s]\n"},
    {Text::unplacedTexturesTitle, "配置のないテクスチャ", "textures without a place"},
};

// Compares each row's key with the row's index, then the number of rows with Text::count. Adding a
// text therefore takes two edits, a key in the enumeration and a row at the same position in the
// table; one without the other stops the build.
constexpr bool rowsFollowTheKeys() {
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    // Finds swapped, doubled or skipped rows. The row of Text::usage belongs at index 4, for
    // example; if the row of Text::help, whose value is 5, stood there, the comparison 5 != 4
    // would end the check.
    if (static_cast<size_t>(kTexts[i].key) != i) return false;
  }
  // Catches rows missing at the end, which the loop cannot see: with the last row gone, the
  // remaining keys still equal their indexes. For this to work, Text::count has to stay behind the
  // last real key, and the keys have to run from 0 without gaps.
  return std::size(kTexts) == static_cast<size_t>(Text::count);
}
// The lookups below index the table by key without looking at the key stored in the row. Without
// this assertion a misplaced row would compile and print another message in its place.
static_assert(rowsFollowTheKeys(), "every key has one row, in the order of the keys");

// The text of a key, in Japanese, UTF-8.
inline const char* textOf(Text key) {
  // There is no range check, so the key has to name a row. Text::count is not such a key: its
  // value equals the number of rows, and indexing with it would read one past the end.
  return kTexts[static_cast<size_t>(key)].japanese;
}

// The text of a key in a language, UTF-8 (the English texts are ASCII).
inline const char* textIn(Text key, Language language) {
  // A reference, so the row is not copied; the pointer handed back is to a string literal and
  // stays valid for the whole run.
  const TextEntry& entry = kTexts[static_cast<size_t>(key)];
  // Language::english alone selects the English column and any other value gets Japanese. A
  // further language would thus print Japanese until it has a column in TextEntry, a branch here
  // and a place in columnsAgree.
  return language == Language::english ? entry.english : entry.japanese;
}

// What a conversion of a text takes. The checks know the conversions below and no others: not
// "%%" either, so that a text without conversions is printed as it stands.
enum class Conversion : uint8_t {
  // This is the enumeration's zero value, so it is also what the unfilled entries of
  // Conversions::kinds hold.
  string,            // %s: a const char* (or char*)
  // An int is accepted because a char passed through a variable argument list is promoted to int,
  // which is what printf reads for %c.
  character,         // %c: a char or an int
  integer,           // %d: an int
  unsignedInteger,   // %u: an unsigned int
  // Takes the same argument type as %u but is a kind of its own, so a row with %u in one column
  // and %x in the other is refused.
  hexadecimal,       // %x: an unsigned int
  longInteger,       // %ld: a long
  // Kept apart from %llu even on platforms where size_t and unsigned long long are the same type,
  // so that a row has to use the same spelling in both columns.
  size,              // %zu: a size_t
  unsignedLongLong,  // %llu: an unsigned long long
  real,              // %f: a double (or a float, which printf receives as one)
};

// How a conversion is written.
struct ConversionSpelling {
  // Just the letters, with no flags, width or precision: a text with "%5d" or "%.2f" is refused
  // because '5' and '.' begin no spelling in the table. An entry must not be empty, since
  // spelledAt answers 0 for it, the same as for no match.
  const char* letters;  // after the "%"
  // Several spellings could share a kind, but columnsAgree compares kinds, so it would then treat
  // those spellings as equal.
  Conversion kind;
};

// The conversions the checks know, by spelling.
inline constexpr ConversionSpelling kConversionSpellings[] = {
    {"s", Conversion::string},      {"c", Conversion::character},
    {"d", Conversion::integer},     {"u", Conversion::unsignedInteger},
    {"x", Conversion::hexadecimal}, {"ld", Conversion::longInteger},
    {"zu", Conversion::size},       {"llu", Conversion::unsignedLongLong},
    {"f", Conversion::real},
};

// The most conversions one text may hold.
inline constexpr size_t kMostConversions = 16;

// The conversions of a printf format, in order.
struct Conversions {
  // Only the first `count` entries mean anything. The rest are zero, which reads as
  // Conversion::string, so a reader has to stop at `count` and not look for an end mark.
  Conversion kinds[kMostConversions] = {};
  // Never passes kMostConversions, because conversionsOf tests for a full array before it stores.
  // It doubles as the index of the next free entry.
  size_t count = 0;
  // Once this is false, `kinds` and `count` describe just the part of the format before the point
  // where the parser stopped, so they must not be taken for the whole text. columnsAgree tests it
  // before it compares anything.
  bool known = true;  // false when one is not a known conversion, or there are too many
};

// The number of letters `letters` spells at `at`, or 0 when it does not.
constexpr size_t spelledAt(const char* at, const char* letters) {
  size_t n = 0;
  for (; letters[n] != '\0'; ++n) {
    // This also keeps the read inside the format. If the format ends early, its terminating zero
    // differs from the letter wanted and the function returns before it looks any further, as with
    // a lone "%" at the end of a text.
    if (at[n] != letters[n]) return 0;
  }
  return n;
}

// The conversions of a format; `known` is false at the first one the checks do not know.
constexpr Conversions conversionsOf(const char* format) {
  Conversions found;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    // Starts again at 0 for each "%", and is still 0 after the loop exactly when no spelling
    // matched.
    size_t length = 0;
    // The first spelling that matches wins. The order of the table does not matter at present
    // because no spelling is the beginning of another; a new one such as "l" placed before "ld"
    // would take the match from it.
    for (const ConversionSpelling& spelling : kConversionSpellings) {
      // `p` stands on the "%", so the spelling is compared from the next byte on. That byte is at
      // worst the terminating zero, so reading it is within the string.
      length = spelledAt(p + 1, spelling.letters);
      if (length == 0) continue;
      // Tested before the store: a seventeenth conversion would otherwise be written past the end
      // of `kinds`. The text is reported as not known instead, which fails the assertion on the
      // table; a text that needs more calls for a larger kMostConversions.
      if (found.count == kMostConversions) {
        found.known = false;
        return found;
      }
      found.kinds[found.count++] = spelling.kind;
      // Leaves `length` at the matched value. Without the break, the next spelling tried would
      // overwrite it, usually with 0, and a known conversion would be reported as unknown.
      break;
    }
    // Reached for "%%", for a "%" at the very end and for any letter or width the table does not
    // list. Parsing stops here, because without the length of the conversion it is not clear where
    // the text goes on.
    if (length == 0) {
      found.known = false;
      return found;
    }
    // Moves to the last letter of the conversion, and the loop's own step then moves past it. In
    // "(%dx%d)" the scan goes on at the "x", which is therefore plain text and not part of a
    // conversion.
    p += length;
  }
  return found;
}

// Whether both columns of a row hold known conversions, the same ones in the same order: a call
// checked against one column is then right in either language.
constexpr bool columnsAgree(const TextEntry& row) {
  const Conversions japanese = conversionsOf(row.japanese);
  const Conversions english = conversionsOf(row.english);
  // The counts have to be equal before the loop, which runs to the Japanese count and would
  // otherwise compare unfilled entries or miss extra English ones. A format that is not known
  // fails even when both columns are identical.
  if (!japanese.known || !english.known || japanese.count != english.count) return false;
  for (size_t i = 0; i < japanese.count; ++i) {
    if (japanese.kinds[i] != english.kinds[i]) return false;
  }
  return true;
}

// The index of the first row whose columns disagree; the number of rows when none does.
constexpr size_t firstDisagreeingRow() {
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    // Each row is parsed here during compilation, so a broken row stops the build even if no call
    // uses its key.
    if (!columnsAgree(kTexts[i])) return i;
  }
  // One past the last index, so it cannot be confused with a row; the assertion takes this value
  // to mean that the whole table agrees.
  return std::size(kTexts);
}
// Every row, printed or not: on failure the compiler shows the index of the row at fault.
static_assert(firstDisagreeingRow() == std::size(kTexts),
              "both columns of every text hold the same known conversions");

// Whether an argument of type `Argument` is what a conversion of this kind takes.
template <typename Argument>
constexpr bool argumentFits(Conversion kind) {
  switch (kind) {
    case Conversion::string:
      // Pointers to char only. A std::string has to be passed as its c_str(), while a string
      // literal handed to a function by value already arrives as const char*.
      return std::is_same_v<Argument, const char*> || std::is_same_v<Argument, char*>;
    case Conversion::character:
      return std::is_same_v<Argument, char> || std::is_same_v<Argument, int>;
    case Conversion::integer:
      return std::is_same_v<Argument, int>;
    case Conversion::unsignedInteger:
    // Both conversions read an unsigned int, so they share one answer; a plain int is refused for
    // either.
    case Conversion::hexadecimal:
      return std::is_same_v<Argument, unsigned int>;
    case Conversion::longInteger:
      return std::is_same_v<Argument, long>;
    case Conversion::size:
      // size_t is an alias, so what else fits depends on the platform. Where it is unsigned long,
      // as on 64-bit Linux, a size_t fits %zu and not %llu; on 64-bit Windows it is unsigned long
      // long and fits both.
      return std::is_same_v<Argument, size_t>;
    case Conversion::unsignedLongLong:
      // A 64-bit count of another type needs a cast at the call. uint64_t, for instance, is
      // unsigned long on 64-bit Linux and is refused there, though the same call would compile on
      // Windows.
      return std::is_same_v<Argument, unsigned long long>;
    case Conversion::real:
      // A float is promoted to double on its way through a variable argument list, so both types
      // reach printf as the double that %f reads.
      return std::is_same_v<Argument, double> || std::is_same_v<Argument, float>;
  }
  // Reached when no case matches the kind. A conversion added to the enumeration but not to the
  // switch therefore refuses every argument, rather than letting a wrong one through.
  return false;
}

// Whether each argument fits its conversion of the text of `key`. A count that differs is left
// to the check of the count, so that a call gets one error, not two.
template <Text key, typename... Arguments>
constexpr bool argumentKindsFit() {
  // Being constexpr lets the count decide the `if constexpr` below. The Japanese column stands for
  // both here, since the table's assertion has shown that their kinds are the same.
  constexpr Conversions wanted = conversionsOf(kTexts[static_cast<size_t>(key)].japanese);
  // Equal counts are also what keeps the index inside `kinds` in the other branch, as a count is
  // at most kMostConversions. True here does not mean that the call is right, so this function is
  // to be used together with the count check in checkTextArguments.
  if constexpr (wanted.count != sizeof...(Arguments) || sizeof...(Arguments) == 0) {
    return true;
  } else {
    // Advanced by the fold below, once for each argument looked at.
    size_t i = 0;
    // Expands to one argumentFits per argument, joined by &&. That operator evaluates from left to
    // right and finishes each side before the next, so `i++` pairs the first type with kind 0, the
    // second with kind 1 and so on. It stops at the first that does not fit.
    return (argumentFits<Arguments>(wanted.kinds[i++]) && ... && true);
  }
}

// Refuses, at compile time, arguments that do not fill the conversions of the text of `key` in
// number and kind. Every call that prints a fixed text goes through this check.
template <Text key, typename... Arguments>
constexpr void checkTextArguments() {
  // Too few arguments would make printf read values that were never passed, and surplus ones would
  // be dropped silently. Text::readingFile, "[%d] %s", thus asks for exactly two, and a text
  // without conversions for none.
  static_assert(
      conversionsOf(kTexts[static_cast<size_t>(key)].japanese).count == sizeof...(Arguments),
      "the call passes as many arguments as the text has conversions");
  // Types only: whether a const char* is null or ends in a zero byte cannot be seen here and stays
  // the caller's duty.
  static_assert(argumentKindsFit<key, Arguments...>(),
                "each argument is of the kind its conversion takes");
}

// The text of `format` (one of a text's two columns, in whatever encoding) with its conversions
// filled, checked as a printed text is.
template <Text key, typename... Arguments>
std::string filledText(const char* format, Arguments... arguments) {
  checkTextArguments<key, Arguments...>();
  // The check has shown that such a text holds no conversions, so a plain copy is already the
  // result and printf is not needed.
  if constexpr (sizeof...(Arguments) == 0) {
    return format;
  } else {
    // A first pass that writes nothing and returns the length needed, without the terminating
    // zero. With 2 and "a.x", "[%d] %s\n" becomes "[2] a.x\n" and gives 8. Any length is handled
    // this way, with no fixed buffer to cut off a long path.
    int length = std::snprintf(nullptr, 0, format, arguments...);
    // snprintf returns a negative number when it fails, for example on an encoding error. Cast to
    // size_t that would ask for an enormous string, so it is turned into 0 and the result is
    // empty.
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    // The size counts the terminating zero, hence the + 1: with a length of 8 and a size of 8 the
    // last character would be lost. The zero lands on the string's own terminator, where writing a
    // zero is allowed. The arguments are the same as in the first pass, so the length still holds.
    std::snprintf(text.data(), text.size() + 1, format, arguments...);
    return text;
  }
}
