// What every room shares: the size limits of a run, each named once, and the tool's fixed texts:
// every message, prompt and heading it shows, each defined once in one table (texts.h) and
// named by its key in code and tests alike. Texts are UTF-8; the console layer shows them in the
// console's encoding. A text with conversions is a printf format whose arguments (names from
// files, typed answers) pass through as bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Paths and names the run holds: at most this many bytes (a typed or dropped path, the merged
// texture's name). The paths the run writes have the system's own limit instead.
inline constexpr size_t kRunTextLimit = 1023;

// A token of ".x" text holds at most kTokenSize - 1 bytes; longer ones are cut.
inline constexpr size_t kTokenSize = 1024;

// Names in the mesh model hold at most kModelNameSize - 1 bytes.
inline constexpr size_t kModelNameSize = 260;

// A face of a ".x" file has at least 3 and at most this many corners; a count outside is broken.
inline constexpr int32_t kFaceCornerLimit = 65536;

// A compressed ".x" file inflates to at most this many bytes; more is a broken or hostile file.
// (Deflate itself gives at most about 1032 bytes per byte, so a small file stays small.)
inline constexpr size_t kInflatedSizeLimit = size_t{1} << 30;

// Atlas descriptions nested deeper than this are refused before parsing.
inline constexpr size_t kJsonNestingLimit = 100;

// Images read to build an atlas: at most this many pixels on a side and in all, checked from the
// header before any pixel is decoded, so that a hostile header cannot ask for a huge allocation.
// 64 Mi pixels are 256 MiB of RGBA.
inline constexpr int32_t kImageSideLimit = 16384;
inline constexpr int64_t kImagePixelLimit = int64_t{1} << 26;

// An image file is read whole; a larger one is refused before it is read. Room for the largest
// uncompressed image within kImagePixelLimit.
inline constexpr size_t kImageFileLimit = size_t{320} << 20;

// A packing run tiles a texture at most this many times across or down, whatever --max-repeat
// says.
inline constexpr int32_t kMostRepeats = 64;

// The most threads a run may be given.
inline constexpr int32_t kMostThreads = 1024;

enum class Text : uint16_t {
  // Whole-file loading.
  cannotOpenFile,
  fileName,
  readSizeMismatch,
  pausePrompt,
  // The command line and the run around the merge.
  usage,
  help,
  helpOptionLine,  // an option's names and a line of its description
  helpAtlas,
  helpOutput,
  helpNoPause,
  helpEncoding,
  helpLang,
  helpCheck,
  helpPreview,
  helpKeep,
  helpSingleMaterial,
  helpMergeMeshes,
  helpDepfile,
  helpPack,
  helpMaxSize,
  helpPadding,
  helpMaxRepeat,
  helpPot,
  helpPngLevel,
  helpPageFormat,
  helpBakeColors,
  helpTextures,
  helpLooseNames,
  helpSnapTexels,
  helpThreads,
  helpHelp,
  helpVersion,
  helpEndOfOptions,
  helpInput,
  helpExitStatus,
  version,
  optionWithoutValue,
  unknownEncoding,
  unknownLanguage,
  unknownKeep,
  unknownPageFormat,
  badThreadCount,
  unknownOption,
  packWithAtlas,
  ddsPaddingTooSmall,
  ddsNotWritten,
  bakeWithoutAtlas,
  badNumberValue,
  noInputFile,
  seeHelp,
  completed,
  inputsLeftOut,
  outputIsAnInput,
  depfileCannotName,
  // The merge.
  readingFile,
  noMaterial,
  noMesh,
  // The atlas intake.
  atlasPrompt,
  atlasShapeError,
  atlasNotFound,
  enterTexturesByHand,
  atlasLoaded,
  atlasPageMissing,
  mergedTextureName,
  frameOffItsPage,
  looseNameMatched,
  looseNameAmbiguous,
  looseNameHint,
  packImageMissing,
  packNameTwoImages,
  packLookedIn,
  packImageUnusable,
  packKeptTexture,
  packSomeFacesKept,
  packNothingOnAPage,
  copyNameTooLong,
  packBuilt,
  progressImagesRead,
  progressPagesWritten,
  // Reading ".x" files.
  unbalancedBraces,
  tokenMismatch,
  expectedToken,
  readToken,
  vertexCountMismatch,
  faceCountMismatch,
  normalCountMismatch,
  faceNormalCountMismatch,
  texCoordCountMismatch,
  materialCountMismatch,
  faceMaterialCountMismatch,
  materialNotFound,
  faceCornerCountInvalid,
  faceIndexOutOfRange,
  textureNameUnclosed,
  textureNameUnwritable,
  nonFiniteEntry,
  nonFiniteValue,
  fvfDataCountMismatch,
  meshPassedThrough,
  meshWithoutCoordinates,
  binaryTokenUnknown,
  floatSizeUnknown,
  compressedBlockBroken,
  compressedSizeMismatch,
  compressedTooLarge,
  droppedContent,
  droppedSkinWeights,
  droppedAnimation,
  droppedEffects,
  droppedFvfData,
  droppedFrames,
  // The coverage checks.
  coverageHeading,
  coverageSecondHeading,
  missingTexture,
  texturesMissing,
  maybeUnusedMaterial,
  usedTextureMissing,
  runEnds,
  noTextureMissing,
  // Placement and the console entry of what the atlas lacks.
  gatheringTextures,
  textureRenamed,
  askTextureSize,
  askStartPosition,
  askMergedName,
  askMergedSize,
  promptWidth,
  promptHeight,
  promptStartX,
  promptStartY,
  promptFileName,
  unwritableName,
  enterNumber,
  inputEnded,
  // Vertex usage and the remapping.
  gatheringVertices,
  meshVertexCount,
  usageCountMismatch,
  countMismatchMesh,
  remapping,
  badMergedSize,
  placementNotFound,
  // Writing the output.
  writeFailed,
  writeFailureCause,
  framesCannotBeUndone,
  meshNotMerged,
  mergedWithoutNormals,
  mergedWithoutColors,
  meshesTooLargeToMerge,
  waitingForOtherRun,
  standardOutputFailed,
  outOfMemory,
  // The check and the preview.
  checkHeading,
  coordsOutsideUnit,
  coordsInTrimmedMargin,
  frameOutsideMerged,
  framesOverlap,
  overlapsCut,
  noWarnings,
  previewFailed,
  previewWritten,
  unplacedTexturesTitle,
  count  // not a text: the number of texts
};

enum class Language { japanese, english };

// The table of texts, textOf and textIn, and the compile-time check of a text's arguments.
#include "texts.h"
