// The evaluation report's names and page: nothing from an annotation file
// reaches the HTML unescaped, and no report picture lands outside its folder.
#include <gtest/gtest.h>

#include "eval/report_page.h"

TEST(ReportNames, WholeRelativePathsWithSlashesTurnedToDashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"face", "face_report.png"},
      {"2002/08/11/big/img_591", "2002-08-11-big-img_591_report.png"},
      {"2003/01/13/big/img_591", "2003-01-13-big-img_591_report.png"},
      {"../../etc/passwd", "..-..-etc-passwd_report.png"},
      {"/abs/x", "-abs-x_report.png"},
      {"..", ".._report.png"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(reportPictureName(path, "_report"), name);
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
}

TEST(ReportHtml, EscapesEveryNameAndEncodesLinks) {
  EXPECT_EQ(htmlText("<script>alert('x')</script> & \"q\""),
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
  EXPECT_EQ(htmlText("caf\xC3\xA9 \xFF\x01"), "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(urlSegment("<script>_report.png"), "%3Cscript%3E_report.png");
  EXPECT_EQ(urlSegment("a b#?%\"'.bmp"), "a%20b%23%3F%25%22%27.bmp");

  ReportPage page;
  page.title = "<b>faces</b>.txt";
  page.rocPicture = "roc.png";
  page.detectors = {{"template", "#ff0000", "red", 3, 1, 2, 0.5}};
  page.rows = {{"<script>alert(1)</script>", reportPictureName("<script>alert(1)</script>", "_report"), 2, {3}, {1}, ""},
               {"gone\"><img src=x onerror=alert(1)>", "", 1, {}, {}, "Cannot open <file>"}};
  const std::string html = reportHtml(page);
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("onerror=alert(1)>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;: 2 faces; template found 3, matched 1"), std::string::npos);
  EXPECT_NE(html.find("src=\"../%3Cscript%3Ealert%281%29%3C-script%3E_report.png\""), std::string::npos) << html;
  EXPECT_NE(html.find("Cannot open &lt;file&gt;"), std::string::npos);
  // Colours in words beside their swatch; one face is "1 face".
  EXPECT_NE(html.find("template in <span class=\"swatch\" style=\"background:#ff0000\"></span> red."), std::string::npos)
      << html;
  EXPECT_NE(html.find(": 1 face<br>"), std::string::npos) << html;
  EXPECT_EQ(html.find(" 1 faces"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"roc.png\""), std::string::npos);
  EXPECT_NE(html.find("href=\"template/DiscROC.txt\""), std::string::npos);
}
