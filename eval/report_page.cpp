#include "eval/report_page.h"

#include <cstdint>
#include <cstdio>

#include "image/utf8.h"

namespace {

std::string ratio(int part, int whole) {
  if (whole == 0) return "&ndash;";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(part) / whole);
  return buf;
}

std::string number(double value, const char* form) {
  char buf[64];
  std::snprintf(buf, sizeof buf, form, value);
  return buf;
}

}  // namespace

std::string reportPictureName(std::string_view annotatedPath, std::string_view suffix) {
  std::string name(annotatedPath);
  for (char& c : name)
    if (c == '/') c = '-';
  return name + std::string(suffix) + ".png";
}

std::string htmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8Length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    if (length == 1) {
      const char c = text[at];
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '"') out += "&quot;";
      else if (c == '\'') out += "&#39;";
      else if (std::uint8_t(c) < 0x20 && c != '\t') out += "\xEF\xBF\xBD";
      else out += c;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string urlSegment(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = std::uint8_t(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", unsigned(u));
      out += buf;
    }
  }
  return out;
}

std::string reportHtml(const ReportPage& page) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Faces found: " +
      htmlText(page.title) +
      "</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1em 2em}\n"
      "table{border-collapse:collapse}\n"
      "td,th{border:1px solid #bbb;padding:2px 8px;text-align:right}\n"
      "td.name,th.name{text-align:left}\n"
      "figure{display:inline-block;margin:4px;vertical-align:top}\n"
      "figure img{max-width:320px;max-height:320px}\n"
      "figcaption{font-size:small;max-width:320px;overflow-wrap:anywhere}\n"
      ".swatch{display:inline-block;width:1em;height:1em;vertical-align:middle}\n"
      "</style>\n</head>\n<body>\n<h1>Faces found: " +
      htmlText(page.title) + "</h1>\n";
  html += "<p>Annotated faces in <span class=\"swatch\" style=\"background:#00ff00\"></span> green";
  for (const ReportDetector& d : page.detectors)
    html += ", " + htmlText(d.name) + " in <span class=\"swatch\" style=\"background:" + htmlText(d.colour) +
            "\"></span> " + htmlText(d.colourName.empty() ? d.colour : d.colourName);
  html += ". A found face matches an annotated one when their regions overlap by more than "
          "half their union (FDDB's rule).</p>\n";
  html += "<table>\n<tr><th class=\"name\">detector</th><th>faces</th><th>found</th><th>matched</th>"
          "<th>false positives</th><th>recall</th><th>precision</th><th>seconds</th>"
          "<th class=\"name\">ROC</th></tr>\n";
  for (const ReportDetector& d : page.detectors) {
    const std::string folder = urlSegment(d.name);
    html += "<tr><td class=\"name\">" + htmlText(d.name) + "</td><td>" + std::to_string(d.faces) + "</td><td>" +
            std::to_string(d.found) + "</td><td>" + std::to_string(d.matched) + "</td><td>" +
            std::to_string(d.found - d.matched) + "</td><td>" + ratio(d.matched, d.faces) + "</td><td>" +
            ratio(d.matched, d.found) + "</td><td>" + number(d.seconds, "%.2f") +
            "</td><td class=\"name\"><a href=\"" + folder + "/DiscROC.txt\">DiscROC.txt</a> <a href=\"" +
            folder + "/ContROC.txt\">ContROC.txt</a></td></tr>\n";
  }
  html += "</table>\n";
  if (!page.rocPicture.empty())
    html += "<p><img src=\"" + urlSegment(page.rocPicture) + "\" alt=\"ROC curves\"></p>\n";
  html += "<h2>Pictures</h2>\n";
  for (const ReportRow& row : page.rows) {
    html += "<figure>";
    if (!row.picture.empty())
      html += "<a href=\"" + htmlText(page.pictureFolder) + urlSegment(row.picture) + "\"><img src=\"" +
              htmlText(page.pictureFolder) + urlSegment(row.picture) + "\" alt=\"" + htmlText(row.path) +
              "\" loading=\"lazy\"></a>";
    html += "<figcaption>" + htmlText(row.path) + ": " + std::to_string(row.faces) + (row.faces == 1 ? " face" : " faces");
    for (std::size_t d = 0; d < page.detectors.size() && d < row.found.size(); ++d)
      html += "; " + htmlText(page.detectors[d].name) + " found " + std::to_string(row.found[d]) +
              ", matched " + std::to_string(row.matched[d]);
    if (!row.failure.empty()) html += "<br>" + htmlText(row.failure);
    html += "</figcaption></figure>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}
