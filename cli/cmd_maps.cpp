// edges, bw, hsv, crcb: one operation on one picture, written to a file.
#include <QString>

#include "cli/commands.h"
#include "maps/black_white.h"
#include "maps/edge_map.h"
#include "picture/image_file.h"
#include "picture/picture.h"
#include "skin/skin.h"

namespace {

Bitmap runOperation(const std::string& name, const Bitmap& src, int threads) {
  if (name == "edges") return smoothImage(src, threads);
  if (name == "bw") return trans_BW(src, threads);
  if (name == "hsv") return detectSkinHsv(src, threads);
  return detectSkinCrCb(src, threads);
}

}  // namespace

int cmdMap(const std::string& name, const std::vector<std::string>& words) {
  const Args args = Args::parse(words, {"-o", "--threads"});
  const int threads = threadsOption(args);
  if (args.positional.size() != 1) throw UsageError(name + " takes one picture");
  if (!args.has("-o")) throw UsageError(name + " needs -o FILE");
  const Picture picture = loadPicture(QString::fromStdString(args.positional[0]));
  const Bitmap result = runOperation(name, toBitmap(picture), threads);
  saveBitmap(result, QString::fromStdString(args.get("-o")));
  return 0;
}
