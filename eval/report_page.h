#pragma once
// The report of an evaluation: file names for its pictures and the HTML page
// that shows them. Names come from annotation files, so every one is escaped
// where it is written (a picture named <script>.bmp shows as text).
#include <string>
#include <string_view>
#include <vector>

// The report picture of an annotated path: the whole relative path with every
// '/' turned into '-' (FDDB's pictures share names across dated folders), then
// `suffix` and ".png" (a third of a 24-bit bitmap's size, and every browser
// shows it): "2002/08/11/big/img_591" gives "2002-08-11-big-img_591_report.png".
// Never a path: it stays in the report's folder.
std::string reportPictureName(std::string_view annotatedPath, std::string_view suffix);

// `text` for HTML text and quoted attribute values: & < > " ' escaped, bytes
// that are not UTF-8 shown as U+FFFD.
std::string htmlText(std::string_view text);
// `name` as one segment of a relative URL: every byte but letters, digits and
// - . _ ~ percent-encoded.
std::string urlSegment(std::string_view name);

struct ReportDetector {
  std::string name;
  std::string colour;      // "#rrggbb", as drawn on the pictures
  std::string colourName;  // the same in words: "red"
  int found = 0;
  int matched = 0;
  int faces = 0;
  double seconds = 0;
};

struct ReportRow {
  std::string path;     // as annotated
  std::string picture;  // report picture's file name ("" when the picture failed)
  int faces = 0;
  std::vector<int> found;    // per detector
  std::vector<int> matched;  // per detector
  std::string failure;       // the message when the picture could not be evaluated
};

struct ReportPage {
  std::string title;                   // the annotation file's name
  std::string pictureFolder = "../";   // where the report pictures are, from the page
  std::string rocPicture;              // the ROC picture's file name beside the page, or ""
  std::vector<ReportDetector> detectors;
  std::vector<ReportRow> rows;
};

std::string reportHtml(const ReportPage& page);
