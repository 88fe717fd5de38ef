// Hostile inputs that take gigabytes or minutes unless the scanner bounds
// them: each ends with its last event and status within the test's minute
// and well within a gigabyte. Not run under the sanitizers, whose own
// memory these figures would measure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/tests/scanner_run.h"

namespace tarnwick::vision::testing {
namespace {

constexpr int64_t kMostKb = 1 << 20;

std::string hostile(const std::string& name) {
  return std::string(TARNWICK_VISION_FIXTURES) + "/hostile/" + name;
}

// PDFs whose one page cannot be drawn within the bounds: a Flate image that
// claims 200000 x 200000 pixels, and 4 million nested saves of the graphics
// state. The page falls back and the scan ends with "done".
TEST(Hostile, PagesBeyondTheBoundsFallBack) {
  for (const std::string name : {"huge-image.pdf", "nested-q.pdf"}) {
    SCOPED_TRACE(name);
    const ScannerRun run = runScanner({"scan-pdf", hostile(name), "--languages", "en-US"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_LT(run.peakKb, kMostKb);
    const std::vector<nlohmann::json> events = run.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["event"], "start");
    EXPECT_EQ(events[1], nlohmann::json({{"event", "page"},
                                         {"page", 1},
                                         {"lines", nlohmann::json::array()},
                                         {"sensitive", nlohmann::json::array()}}));
    EXPECT_EQ(events[2]["event"], "done");
  }
}

// A JPEG 2000 image that claims 40000 x 40000 pixels: the decoder gives up
// on it, and the page is drawn without it.
TEST(Hostile, ImpossibleImagesAreLeftOut) {
  const ScannerRun run = runScanner({"scan-pdf", hostile("huge-jpx.pdf"), "--languages", "en-US"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_LT(run.peakKb, kMostKb);
  const std::vector<nlohmann::json> events = run.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2]["event"], "done");
}

// A 534-byte HEIC whose header says 64 x 48 and whose coded stream holds
// 12288 x 16384 pixels, which libheif decodes whole: the picture's bounds
// end it.
TEST(Hostile, PicturesLargerThanTheirHeaderAreRefused) {
  const ScannerRun run = runScanner({"scan-image", hostile("heic-bomb.heic")});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out,
            nlohmann::json({{"event", "error"}, {"message", "cannot read image"}}).dump() + "\n");
  EXPECT_LT(run.peakKb, kMostKb);
}

// Endless standard input is refused once it passes the input limit.
TEST(Hostile, EndlessInputIsRefused) {
  for (const auto& [command, message] :
       {std::pair{"scan-image", "cannot read image"}, std::pair{"scan-pdf", "cannot read pdf"}}) {
    ScannerSetup endless;
    endless.inputFile = "/dev/zero";
    const ScannerRun run = runScanner({command, "-"}, endless);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, nlohmann::json({{"event", "error"}, {"message", message}}).dump() + "\n");
    EXPECT_LT(run.peakKb, kMostKb);
  }
}

}  // namespace
}  // namespace tarnwick::vision::testing
