// info and convert: what a picture file holds, and the working image it becomes.
#include <QString>
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

QString onePicture(const std::string& command, const Args& args) {
  if (args.positional.size() != 1) throw UsageError(command + " takes one picture");
  return QString::fromStdString(args.positional[0]);
}

}  // namespace

int cmdInfo(const std::vector<std::string>& words) {
  const Args args = Args::parse(words, {});
  const Picture picture = loadPicture(onePicture("info", args));
  std::printf("{\"width\":%d,\"height\":%d,\"bits\":%d,\"kind\":\"%s\"}\n", picture.width,
              picture.height, picture.bits, kindName(picture.kind));
  return 0;
}

int cmdConvert(const std::vector<std::string>& words) {
  const Args args = Args::parse(words, {"-o"});
  const QString input = onePicture("convert", args);
  if (!args.has("-o")) throw UsageError("convert needs -o FILE");
  const Bitmap image = toBitmap(loadPicture(input));
  saveBitmap(image, QString::fromStdString(args.get("-o")));
  return 0;
}
