// Placeholders until the face detector lands; this file is deleted then.
#include "face/detection.h"
#include "image/user_error.h"

TOutline outlines[OUTLINE_CAPACITY];
THead bestHead;
void makeEllipticalOutline(TOutline&, std::int32_t, std::int32_t) {}
void freeOutline(TOutline& e) { e.count = 0; e.steps.reset(); }
std::int32_t perimGrad(const Bitmap&, const TOutline&, int, int) { return 0; }
SearchResult searchReference(const Bitmap&, std::span<const TOutline>, const SearchHook&) { return {}; }
SearchResult searchForHead(const Bitmap&, std::span<const TOutline>, const SearchHook&) { return {}; }
void displayEllipse(Bitmap&, Bitmap&, std::span<const TOutline>, const THead&) {}
std::int32_t radiusFromText(const std::string& t) { return std::stoi(t); }
std::int32_t verticalSemiAxis(std::int32_t a) { return (6 * a - 1) / 5; }
void checkRadiusRange(std::int32_t, std::int32_t) {}
OutlineTableGuard::OutlineTableGuard(std::int32_t, std::int32_t) {}
OutlineTableGuard::~OutlineTableGuard() {}
std::span<const TOutline> OutlineTableGuard::table() const { return {outlines, std::size_t(built_)}; }
DetectionResult detectHead(Bitmap&, Bitmap&, std::int32_t, std::int32_t, const SearchHook&) { return {}; }
