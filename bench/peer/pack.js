// Packs every PNG in FOLDER into OUT as the peer packer does: OptimalPacker, no rotation, no trim,
// no merging of identical images, PADDING pixels around each image, pages up to SIZE a side.
//
//   node bench/peer/pack.js FOLDER OUT PADDING SIZE
const fs = require('fs');
const path = require('path');
const { packAsync } = require('free-tex-packer-core');

async function main() {
  const [folder, out, padding, size] = process.argv.slice(2);
  const names = fs.readdirSync(folder).filter((name) => name.endsWith('.png')).sort();
  const images = names.map((name) => ({
    path: name,
    contents: fs.readFileSync(path.join(folder, name)),
  }));
  const files = await packAsync(images, {
    textureName: 'atlas',
    width: Number(size),
    height: Number(size),
    padding: Number(padding),
    allowRotation: false,
    allowTrim: false,
    detectIdentical: false,
    packer: 'OptimalPacker',
    exporter: 'JsonHash',
    removeFileExtension: false,
    prependFolderName: false,
  });
  fs.mkdirSync(out, { recursive: true });
  for (const file of files) fs.writeFileSync(path.join(out, file.name), file.buffer);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
