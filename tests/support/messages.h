// The tool's fixed error lines as the unit tests expect them (the console set to UTF-8).
#pragma once

inline constexpr char kCannotOpen[] =
    "Error : 指定されたファイルの読み込みに失敗しました\nFile Name : ";
inline constexpr char kVertexMismatch[] = "Error : 頂点数が一致していません\n";
inline constexpr char kNormalMismatch[] = "Error : 法線数が一致していません\n";
inline constexpr char kNormalFaceMismatch[] =
    "Error : 面数と法線インデックス数が一致していません\n";
inline constexpr char kMaterialListMismatch[] = "Error : 面数とマテリアルリスト数が一致しません\n";
inline constexpr char kFaceMismatch[] = "Error : 面数が一致していません\n";
inline constexpr char kTexCoordMismatch[] = "Error : テクスチャ座標数が一致していません\n";
inline constexpr char kMaterialMismatch[] = "Error : マテリアル数が一致していません\n";
inline constexpr char kNotText[] = "Error : テキスト形式以外のXファイルには対応していません\n";
inline constexpr char kBraceMessage[] = "Error : カッコが一致していません\n";
inline constexpr char kEndOfInput[] = "Error : 入力が終了しました\n";
inline constexpr char kWriteFailed[] = "Error : 出力ファイルの書き込みに失敗しました\n";
inline constexpr char kWriteFailedFileName[] =
    "Error : 出力ファイルの書き込みに失敗しました\nFile Name : ";
