// info and convert: what a picture file holds, and the working image it becomes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "picture/image_file.h"
#include "picture/picture.h"

namespace {

std::filesystem::path onePicture(const std::string& command, const Args& args) {
  if (args.positional.size() != 1) throw UsageError(command + " takes one picture");
  return args.positional[0];  // the name's bytes as given
}

}  // namespace

int cmdInfo(const std::vector<std::string>& words) {
  const Args args = Args::parse(words, {});
  const PictureInfo info = readPictureInfo(onePicture("info", args));
  std::printf("{\"width\":%d,\"height\":%d,\"bits\":%d,\"kind\":\"%s\"}\n", info.width,
              info.height, info.bits, kindName(info.kind));
  return 0;
}

// -o - writes a 24-bit bitmap to standard output.
int cmdConvert(const std::vector<std::string>& words) {
  const Args args = Args::parse(words, {"-o"});
  const std::filesystem::path input = onePicture("convert", args);
  if (!args.has("-o")) throw UsageError("convert needs -o FILE");
  const Bitmap image = toBitmap(loadPicture(input));
  std::fflush(stdout);
  saveBitmap(image, std::filesystem::path(args.get("-o")));
  return 0;
}
