// Scanning images and PDFs end to end: which events come, in which order,
// with which keys and values.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vision/tests/pdf_maker.h"
#include "vision/tests/scanner_run.h"

namespace tarnwick::vision::testing {
namespace {

using Keys = std::set<std::string>;

Keys keysOf(const nlohmann::json& object) {
  Keys keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

const Keys kFrameKeys{"event", "width", "height", "lines", "sensitive", "ms"};
const Keys kDrawnPageKeys{"event", "page", "width", "height", "lines", "sensitive"};
const Keys kFallbackPageKeys{"event", "page", "lines", "sensitive"};

class Scan : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnwick-scan-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes bytes to a file of the test's folder and returns its path.
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A 3-page letter-size PDF.
  std::string threePages() { return file("three.pdf", makePdf(std::vector<PdfPage>(3))); }

  std::string dir_;
};

// A PNG of w × h pixels.
std::string png(int w, int h) {
  Pix* pix = pixCreate(w, h, 32);
  pixSetAll(pix);
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMem(&data, &size, pix, IFF_PNG);
  pixDestroy(&pix);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return bytes;
}

// Runs the scanner, expects a complete scan, and returns its events.
std::vector<nlohmann::json> scanned(const std::vector<std::string>& arguments,
                                    const std::string& input = "") {
  const ScannerRun run = runScanner(arguments, input);
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_EQ(run.err, "");
  return run.events();
}

// Runs the scanner and expects one "error" event with message.
void expectError(const std::vector<std::string>& arguments, const std::string& message,
                 const std::string& input = "") {
  const ScannerRun run = runScanner(arguments, input);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, nlohmann::json({{"event", "error"}, {"message", message}}).dump() + "\n");
}

// The page numbers of the "page" events, checking that "start" comes first
// with pageCount and "done" last with pageCount and read.
std::vector<int> pagesOf(const std::vector<nlohmann::json>& events, int pageCount, int read) {
  std::vector<int> pages;
  EXPECT_GE(events.size(), 2u);
  if (events.size() < 2) return pages;
  EXPECT_EQ(events.front(), nlohmann::json({{"event", "start"}, {"pages", pageCount}}));
  const nlohmann::json& done = events.back();
  EXPECT_EQ(keysOf(done), (Keys{"event", "pages", "read", "ms"}));
  EXPECT_EQ(done["event"], "done");
  EXPECT_EQ(done["pages"], pageCount);
  EXPECT_EQ(done["read"], read);
  EXPECT_TRUE(done["ms"].is_number_integer());
  EXPECT_GE(done["ms"].get<int64_t>(), 0);
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "page");
    pages.push_back(events[i]["page"].get<int>());
  }
  return pages;
}

TEST_F(Scan, ImageGivesOneFrame) {
  const std::string path = file("a.png", png(40, 30));
  for (const bool fromStdin : {false, true}) {
    for (const bool sensitiveOnly : {false, true}) {
      SCOPED_TRACE(std::string(fromStdin ? "stdin" : "path") + (sensitiveOnly ? " sensitive" : ""));
      std::vector<std::string> arguments{"scan-image", fromStdin ? "-" : path};
      if (sensitiveOnly) arguments.push_back("--sensitive-only");
      const std::vector<nlohmann::json> events =
          scanned(arguments, fromStdin ? png(40, 30) : std::string());
      ASSERT_EQ(events.size(), 1u);
      const nlohmann::json& frame = events[0];
      Keys expected = kFrameKeys;
      if (sensitiveOnly) expected.erase("lines");
      EXPECT_EQ(keysOf(frame), expected);
      EXPECT_EQ(frame["event"], "frame");
      EXPECT_EQ(frame["width"], 40);
      EXPECT_EQ(frame["height"], 30);
      EXPECT_EQ(frame["sensitive"], nlohmann::json::array());
      if (!sensitiveOnly) {
        EXPECT_EQ(frame["lines"], nlohmann::json::array());
      }
      EXPECT_TRUE(frame["ms"].is_number_integer());
    }
  }
}

TEST_F(Scan, UnreadableImages) {
  const std::string good = png(40, 30);
  expectError({"scan-image", dir_ + "/missing.png"}, "cannot read image");
  expectError({"scan-image", file("text.png", "hello")}, "cannot read image");
  expectError({"scan-image", file("cut.png", good.substr(0, good.size() / 3))},
              "cannot read image");
  expectError({"scan-image", file("empty.png", "")}, "cannot read image");
  expectError({"scan-image", dir_}, "cannot read image");
  expectError({"scan-image", threePages()}, "cannot read image");
  expectError({"scan-image", "-"}, "cannot read image", "garbage");
  // Refused from its header, which claims 10^6 x 10^6 pixels, undecoded.
  expectError({"scan-image", std::string(TARNWICK_VISION_FIXTURES) + "/hostile/huge.png"},
              "cannot read image");
}

// A file larger than the input limit is refused without being read: this
// one is 600 MiB of holes.
TEST_F(Scan, OversizedInputIsRefusedUnread) {
  const std::string path = file("big", "");
  ASSERT_EQ(truncate(path.c_str(), off_t{600} << 20), 0);
  for (const auto& [command, message] :
       {std::pair{"scan-image", "cannot read image"}, std::pair{"scan-pdf", "cannot read pdf"}}) {
    const ScannerRun run = runScanner({command, path});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, nlohmann::json({{"event", "error"}, {"message", message}}).dump() + "\n");
    EXPECT_LT(run.peakKb, 256 << 10);
  }
}

// A named pipe (or /dev/stdin) is read to its end like standard input.
TEST_F(Scan, PipesAreReadLikeStandardInput) {
  const std::string pdf = makePdf({PdfPage{}});
  const std::string image = png(40, 30);
  for (const auto& [command, bytes] :
       {std::pair{"scan-pdf", &pdf}, std::pair{"scan-image", &image}}) {
    SCOPED_TRACE(command);
    const std::string path = dir_ + "/pipe";
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&path, bytes] { std::ofstream(path, std::ios::binary) << *bytes; });
    const ScannerRun run = runScanner({command, path});
    writer.join();
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    const std::vector<nlohmann::json> events = run.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], command == std::string("scan-pdf") ? "done" : "frame");

    const ScannerRun viaStdin = runScanner({command, "/dev/stdin"}, *bytes);
    EXPECT_EQ(viaStdin.exitStatus, 0) << viaStdin.out;
  }
}

// A host that closes its end of standard output ends the scan at the next
// event: the scanner stops with status 1 rather than dying of SIGPIPE, and
// says nothing on standard error.
TEST_F(Scan, ClosedOutputEndsTheScanQuietly) {
  ScannerSetup closed;
  closed.outputClosed = true;
  for (const std::string command : {"scan-image", "scan-pdf"}) {
    const std::string path = command == "scan-pdf" ? threePages() : file("a.png", png(40, 30));
    const ScannerRun run = runScanner({command, path}, closed);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1) << command;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(Scan, PdfSelections) {
  const std::string three = threePages();
  EXPECT_EQ(pagesOf(scanned({"scan-pdf", three}), 3, 3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(pagesOf(scanned({"scan-pdf", three, "--pages", "3,1,3,9"}), 3, 3),
            (std::vector<int>{3, 1, 3}));
  EXPECT_EQ(pagesOf(scanned({"scan-pdf", three, "--pages", "9,2,1,3", "--max-pages", "2"}), 3, 2),
            (std::vector<int>{2, 1}));
  EXPECT_EQ(pagesOf(scanned({"scan-pdf", three, "--pages", "7,8"}), 3, 0), std::vector<int>{});

  std::vector<PdfPage> small(120, PdfPage{{0, 0, 100, 100}, std::nullopt, 0, ""});
  std::vector<int> first50;
  for (int i = 1; i <= 50; ++i) first50.push_back(i);
  EXPECT_EQ(pagesOf(scanned({"scan-pdf", file("many.pdf", makePdf(small))}), 120, 50), first50);

  EXPECT_EQ(pagesOf(scanned({"scan-pdf", file("none.pdf", makePdf({}))}), 0, 0),
            std::vector<int>{});
}

TEST_F(Scan, PdfPagesCarryTheBitmapSize) {
  const std::string path =
      file("sizes.pdf", makePdf({PdfPage{}, PdfPage{{0, 0, 3000, 100}, std::nullopt, 0, ""},
                                 PdfPage{{10, 10, 10.2, 10.2}, std::nullopt, 0, ""},
                                 PdfPage{{0, 0, 612, 0}, std::nullopt, 0, ""}}));
  for (const bool sensitiveOnly : {false, true}) {
    SCOPED_TRACE(sensitiveOnly);
    std::vector<std::string> arguments{"scan-pdf", path};
    if (sensitiveOnly) arguments.push_back("--sensitive-only");
    const std::vector<nlohmann::json> events = scanned(arguments);
    ASSERT_EQ(pagesOf(events, 4, 4), (std::vector<int>{1, 2, 3, 4}));
    Keys drawn = kDrawnPageKeys;
    if (sensitiveOnly) drawn.erase("lines");
    EXPECT_EQ(keysOf(events[1]), drawn);
    EXPECT_EQ(events[1]["width"], 1224);
    EXPECT_EQ(events[1]["height"], 1584);
    EXPECT_EQ(events[2]["width"], 4000);
    EXPECT_EQ(events[2]["height"], 133);
    // Pages too small to draw fall back, with an empty lines list even when
    // only findings are asked for.
    for (int i : {3, 4}) {
      EXPECT_EQ(keysOf(events[i]), kFallbackPageKeys);
      EXPECT_EQ(events[i]["lines"], nlohmann::json::array());
      EXPECT_EQ(events[i]["sensitive"], nlohmann::json::array());
    }
  }
  const std::vector<nlohmann::json> big =
      scanned({"scan-pdf", path, "--scale", "6", "--pages", "1"});
  ASSERT_EQ(big.size(), 3u);
  EXPECT_EQ(big[1]["width"], 3091);
  EXPECT_EQ(big[1]["height"], 4000);
}

TEST_F(Scan, PdfFromStandardInput) {
  const std::string pdf = makePdf(std::vector<PdfPage>(2));
  EXPECT_EQ(pagesOf(scanned({"scan-pdf", "-", "--pages", "2"}, pdf), 2, 1), std::vector<int>{2});
  expectError({"scan-pdf", "-"}, "cannot read pdf", "not a pdf");
  expectError({"scan-pdf", "-"}, "cannot read pdf");
}

TEST_F(Scan, UnreadableAndLockedPdfs) {
  expectError({"scan-pdf", dir_ + "/missing.pdf"}, "cannot read pdf");
  expectError({"scan-pdf", file("garbage.pdf", "%PDF-1.4\nthis is not a document")},
              "cannot read pdf");
  expectError({"scan-pdf", file("image.pdf", png(10, 10))}, "cannot read pdf");

  const std::string plain = threePages();
  const std::string locked = dir_ + "/locked.pdf";
  const std::string ownerOnly = dir_ + "/owner-only.pdf";
  ASSERT_EQ(
      std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str()),
      0);
  ASSERT_EQ(
      std::system(("qpdf --encrypt '' owner 256 -- '" + plain + "' '" + ownerOnly + "'").c_str()),
      0);
  expectError({"scan-pdf", locked}, "pdf is locked");
  expectError({"scan-pdf", "-"}, "pdf is locked", [&] {
    std::ifstream in(locked, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  // Only an owner password: it opens without asking.
  EXPECT_EQ(pagesOf(scanned({"scan-pdf", ownerOnly}), 3, 3), (std::vector<int>{1, 2, 3}));
}

// A page is drawn from its whole media box: text outside a smaller crop box
// is read too.
TEST_F(Scan, PdfPagesAreReadBeyondTheirCropBox) {
  const PdfPage page{{0, 0, 612, 792},
                     PdfBox{0, 0, 612, 396},
                     0,
                     textAt(72, 600, "Outside 4111 1111 1111 1111") + "\n" +
                         textAt(72, 200, "Inside the crop box")};
  const std::vector<nlohmann::json> events =
      scanned({"scan-pdf", file("crop.pdf", makePdf({page}))});
  ASSERT_EQ(pagesOf(events, 1, 1), std::vector<int>{1});
  EXPECT_EQ(events[1]["width"], 1224);
  EXPECT_EQ(events[1]["height"], 1584);
  std::vector<std::string> texts;
  for (const auto& line : events[1]["lines"]) texts.push_back(line["text"]);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Outside 4111 1111 1111 1111", "Inside the crop box"}));
  ASSERT_EQ(events[1]["sensitive"].size(), 1u);
  EXPECT_EQ(events[1]["sensitive"][0]["kind"], "card");
  EXPECT_EQ(events[1]["sensitive"][0]["text"], "4111 1111 1111 1111");
}

TEST_F(Scan, RecognisedLinesWithWords) {
  const std::string lines = std::string(TARNWICK_VISION_FIXTURES) + "/lines.png";
  const std::vector<nlohmann::json> events = scanned({"scan-image", lines, "--words"});
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0]["lines"].size(), 3u);
  EXPECT_EQ(events[0]["lines"][0]["text"], "Quarterly report 2024");
  EXPECT_EQ(events[0]["lines"][0]["words"].size(), 3u);
  for (const auto& line : events[0]["lines"]) {
    EXPECT_EQ(keysOf(line), (Keys{"text", "confidence", "box", "words"}));
    EXPECT_EQ(line["box"].size(), 4u);
  }
  const std::vector<nlohmann::json> only = scanned({"scan-image", lines, "--sensitive-only"});
  ASSERT_EQ(only.size(), 1u);
  EXPECT_FALSE(only[0].contains("lines"));
}

// sensitive.png (made by fixtures/make-fixtures): one finding a line, each
// reported with its kind, its text and a box inside its line's box.
TEST_F(Scan, FindingsWithTheirBoxes) {
  const std::vector<nlohmann::json> events =
      scanned({"scan-image", std::string(TARNWICK_VISION_FIXTURES) + "/sensitive.png"});
  ASSERT_EQ(events.size(), 1u);
  const nlohmann::json& frame = events[0];
  std::vector<std::string> kinds;
  for (const auto& finding : frame["sensitive"]) {
    EXPECT_EQ(keysOf(finding), (Keys{"kind", "text", "box"}));
    kinds.push_back(finding["kind"]);
    std::string text = finding["text"];
    if (finding["kind"] == "card") std::erase(text, ' ');
    bool inItsLine = false;
    for (const auto& line : frame["lines"]) {
      std::string lineText = line["text"];
      if (finding["kind"] == "card") std::erase(lineText, ' ');
      if (lineText.find(text) == std::string::npos) continue;
      const auto& b = finding["box"];
      const auto& l = line["box"];
      constexpr double kSlack = 0.002;
      inItsLine = b[0] >= l[0].get<double>() - kSlack && b[1] >= l[1].get<double>() - kSlack &&
                  b[0].get<double>() + b[2].get<double>() <=
                      l[0].get<double>() + l[2].get<double>() + kSlack &&
                  b[1].get<double>() + b[3].get<double>() <=
                      l[1].get<double>() + l[3].get<double>() + kSlack;
    }
    EXPECT_TRUE(inItsLine) << finding.dump();
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"email", "card", "phone", "rrn", "url"}));
  EXPECT_EQ(frame["sensitive"][0]["text"], "ops@example.com");
  EXPECT_EQ(frame["sensitive"][2]["text"], "010-1234-5678");
  EXPECT_EQ(frame["sensitive"][3]["text"], "900101-1234567");
  EXPECT_EQ(frame["sensitive"][4]["text"], "https://example.com/docs");

  // Only the findings: the same list, no lines.
  const std::vector<nlohmann::json> only = scanned(
      {"scan-image", std::string(TARNWICK_VISION_FIXTURES) + "/sensitive.png", "--sensitive-only"});
  ASSERT_EQ(only.size(), 1u);
  EXPECT_FALSE(only[0].contains("lines"));
  EXPECT_EQ(only[0]["sensitive"], frame["sensitive"]);
}

// A picture of fixtures/ with the lines printed on it, in reading order,
// and the texts of the findings in them.
struct PrintedPicture {
  const char* picture;
  std::vector<std::string> lines;
  std::vector<std::string> findings;
};

// Scans each picture and expects exactly its printed lines, none of them on
// end, and its findings.
void expectPrintedLinesRead(const std::vector<PrintedPicture>& cases) {
  for (const PrintedPicture& c : cases) {
    SCOPED_TRACE(c.picture);
    const std::vector<nlohmann::json> events =
        scanned({"scan-image", std::string(TARNWICK_VISION_FIXTURES) + "/" + c.picture});
    ASSERT_EQ(events.size(), 1u);
    std::vector<std::string> lines;
    for (const auto& line : events[0]["lines"]) {
      lines.push_back(line["text"]);
      const double width = line["box"][2].get<double>() * events[0]["width"].get<double>();
      const double height = line["box"][3].get<double>() * events[0]["height"].get<double>();
      EXPECT_LT(height, 2 * width) << line.dump();
    }
    EXPECT_EQ(lines, c.lines);
    std::vector<std::string> findings;
    for (const auto& finding : events[0]["sensitive"]) findings.push_back(finding["text"]);
    EXPECT_EQ(findings, c.findings);
  }
}

// Clean pages of the kinds that automatic layout analysis read badly
// (fixtures/make-fixtures): a list of short lines (read as vertical text),
// a table's values far right of their labels (the first one lost), a
// two-word line between longer ones (lost with the line after it), Korean
// lines with Latin words (read by the Korean model as other letters), and
// small light text on a dark bar (lost). Every printed line is read, in
// order: down each column, then the next; none of them on end.
TEST_F(Scan, EveryPrintedLineOfCleanPages) {
  expectPrintedLinesRead({
      {"list.png", {"높음", "목", "발송", "부산", "홍길순", "월"}, {}},
      {"table.png",
       {"고객명", "주소", "이메일", "홍길순", "서울시 마포구 월드컵로 12", "kim.minji@example.com"},
       {"kim.minji@example.com"}},
      {"pieces.png",
       {"회의 안건과 일정을 아래와 같이 알려드립니다", "금액 동의함",
        "담당자는 금요일까지 자료를 보내 주십시오"},
       {}},
      {"mixed.png",
       {"홈페이지 https://docs.example.kr/help 참고", "담당자 이메일 ops@example.com 으로 회신",
        "접속 IP 192.168.10.20 확인", "일정 내년 internal such 2024년"},
       {"https://docs.example.kr/help", "ops@example.com", "192.168.10.20"}},
      {"bar.png",
       {"예정을 빌딩 감사합니다 검토을 확인", "사업자번호 245-55-13913"},
       {"245-55-13913"}},
  });
}

// Screenshots and photos (fixtures/make-fixtures) that reading them as clean
// print lost or misread: a dark terminal's light print and a light line on
// a navy band, a form's values in thin frames, chat bubbles on a coloured
// ground with a small grey name and time outside them, a page darkened
// towards its foot, small print under a large headline, and a blurred scan
// sprinkled with specks. Every printed line is read exactly, and every
// planted value is found.
TEST_F(Scan, ScreenshotsPhotosAndForms) {
  expectPrintedLinesRead({
      {"dark.png",
       {"$ cat ~/.deploy/key", "id AKIAZ3RTW7XMEH4KPN6D", "남은 포인트 4,750"},
       {"AKIAZ3RTW7XMEH4KPN6D"}},
      {"boxed.png",
       {"이름", "주소", "이메일", "박서연", "대전시 유성구 대학로 99", "seoyeon.park@mailbox.kr"},
       {"seoyeon.park@mailbox.kr"}},
      {"bubbles.png",
       {"이지호", "자료는 jiho.lee@postbox.kr 로 보내 주세요",
        "네 급하면 010-4827-3916 으로 전화 주세요", "오후 3:42"},
       {"jiho.lee@postbox.kr", "010-4827-3916"}},
      {"shadow.png",
       {"견적서를 보내 드리니 확인해 주세요", "담당자 최민수 과장", "연락처 031-762-4408",
        "메일 minsu.choi@estimate.kr"},
       {"031-762-4408", "minsu.choi@estimate.kr"}},
      {"headline.png",
       {"봄맞이 할인 안내", "전 품목 최대 30% 할인", "상담 전화 02-3456-7890",
        "이메일 help@springmall.com"},
       {"02-3456-7890", "help@springmall.com"}},
      {"noisy-scan.png",
       {"Invoices are due within thirty days.", "담당자 연락처 010-5821-3307 입니다",
        "Reply to accounts@ledger.example.org"},
       {"010-5821-3307", "accounts@ledger.example.org"}},
  });
}

// Bold headings over small print: letters whose counters are a few pixels
// across (a, e, the ㅂ of 발 and 보, the ㄹ of 결 and 일) fill three quarters
// of their boxes or hold what looks like a small piece of print, and were
// dropped as solid shapes or as frames around print. Every letter is read.
TEST_F(Scan, BoldHeadingsKeepEveryLetter) {
  expectPrintedLinesRead({
      {"bold.png",
       {"The magic files", "발표 자료 보기 결제 이메일", "Meeting notes",
        "자료는 회의 전에 보내 주세요"},
       {}},
  });
}

// Monospaced print (fixtures/make-fixtures), where letters stand as far
// apart as a proportional face's words and the engine breaks tokens and
// addresses into words ("ghp_wgk6mgbr 8KQrK8j ayAt2", "10. 20.30.40"): a
// blank goes only where a whole cell is empty, so each line is read exactly
// and each token, key and address is found whole.
TEST_F(Scan, MonospacedTokensAreNeverSplit) {
  expectPrintedLinesRead({
      {"monospaced.png",
       {"$ export GITHUB_TOKEN=ghp_wgk6mgbr8KQrK8jayAt2ELZoCV2B58Tgpx9a",
        "STRIPE_KEY=sk_live_4eC39HqLyjWDarjtT7zdp2dc", "DB_HOST=10.20.30.40",
        "ssh -i ~/.ssh/id_rsa admin@192.168.10.20"},
       {"ghp_wgk6mgbr8KQrK8jayAt2ELZoCV2B58Tgpx9a", "sk_live_4eC39HqLyjWDarjtT7zdp2dc",
        "10.20.30.40", "192.168.10.20"}},
  });
}

// Print whose word spaces are wide for its letters' height
// (fixtures/make-fixtures): a thin monospaced face at 14 px, whose word
// space is as wide as one and a half of its small letters are high, fell
// apart at its word spaces (a command in four lines, a comment in three, a
// line of small letters word by word). Each printed line is read as one.
TEST_F(Scan, WideWordSpacesKeepALineWhole) {
  expectPrintedLinesRead({
      {"mono.png",
       {"ssh -i ~/.ssh/id_rsa admin@192.168.10.20",
        "# This file was automatically generated by the", "run as root on the host"},
       {"192.168.10.20"}},
  });
}

// A terminal's listing in a thin monospaced face (fixtures/make-fixtures):
// `ls -l` whose columns line up down the rows, a line of code with a
// comment after it and a setting with a note, each with runs of blank
// cells, fell apart at the runs (a listing's row in three or four lines).
// Each printed line is read as one.
TEST_F(Scan, RunsOfBlankCellsKeepALineWhole) {
  expectPrintedLinesRead({
      {"listing.png",
       {"drwxr-xr-x 2 root root 4096 Mar 3 10:12 bin",
        "-rw-r--r-- 1 root root 220 Jan 14 09:30 notes",
        "drwxr-xr-x 5 root staff 12288 Dec 9 17:45 logs", "retries = 3 # attempts before giving up",
        "LOG_LEVEL=debug # more output"},
       {}},
  });
}

// Lines set close (fixtures/make-fixtures): a manual's function signature
// in two lines 22 pixels apart, whose second line's raised asterisk stands
// a descender's gap under the first line's print. The asterisk was taken
// for the lower part of a letter of the line above, and the two lines were
// read as one (as Korean). Each printed line is read as one.
TEST_F(Scan, LinesSetCloseStayApart) {
  expectPrintedLinesRead({
      {"signature.png",
       {"gcry_error_t gcry_cipher_encrypt (gcry_cipher_hd_t handle,",
        "char *out, size_t outsize, const void *in)", "encrypts the data of in into out."},
       {}},
  });
}

// Print that rules touch (fixtures/make-fixtures), which taking the rules
// out took parts of letters with: links and a label underlined as a browser
// draws them (final consonants, periods and descenders on the rule were
// lost, a link fell apart into pieces; an underline cut by the descenders
// that cross it was taken for a table's rules; a final consonant whose foot
// is the rule's row read without it, an underscore on the rule read as a
// blank), and values in a table whose rules
// run close under their print. Each line reads as the same print without
// its rules, and every value is found.
TEST_F(Scan, PrintThatRulesTouch) {
  expectPrintedLinesRead({
      {"underlined.png",
       {"자세한 내용은 아래 링크를 참고하세요", "개인정보 처리방침 바로가기",
        "minji.kang@example.com", "주민등록번호 870214-2134567"},
       {"minji.kang@example.com", "870214-2134567"}},
      {"descenders.png",
       {"https://app.example.org/pay?group=jqpy", "Display your signing keys"},
       {"https://app.example.org/pay?group=jqpy"}},
      {"finals.png", {"상담 일정 변경 안내", "상담 일정 변경 안내"}, {}},
      {"underscore.png", {"kim_minji@corp.example.com"}, {"kim_minji@corp.example.com"}},
      {"ruled.png",
       {"성명", "주민등록번호", "이메일", "김서연", "870214-2134567", "minho.lee@example.com"},
       {"870214-2134567", "minho.lee@example.com"}},
  });
}

// Values in small print (fixtures/make-fixtures): an e-mail address at 12
// pixels and a URL at 13, whose "https:" one enlargement of the line reads
// as "hitps:". Both are read and reported exactly as printed.
TEST_F(Scan, SmallPrintOfValues) {
  expectPrintedLinesRead({
      {"addresses.png",
       {"Mail ops@example.com", "Docs https://help.example.org/docs"},
       {"ops@example.com", "https://help.example.org/docs"}},
  });
}

// A key in a 30-pixel gothic face (fixtures/make-fixtures) that the engine
// split before a "1" (the cell of a "1" is wider than its ink) and that was
// reported cut short: it is read without a blank and reported whole.
TEST_F(Scan, AKeyIsNotSplitAtANarrowDigit) {
  expectPrintedLinesRead({
      {"values.png",
       {"결제 키", "sk_live_VOCT3XKxFQtj1pqgs1rsBqvR"},
       {"sk_live_VOCT3XKxFQtj1pqgs1rsBqvR"}},
  });
}

// Numbers in the Baekmuk faces (fixtures/make-fixtures), whose hyphens are
// half again as long as their digits are wide: the Korean model read one
// as a hyphen and the vowel ㅡ, and the number was not reported. Each
// reads with its hyphens and is reported.
TEST_F(Scan, LongHyphensBetweenDigits) {
  expectPrintedLinesRead({
      {"dashes.png",
       {"주민등록번호", "580518-2644541", "카드 번호", "4552-3419-7295-1224"},
       {"580518-2644541", "4552-3419-7295-1224"}},
  });
}

// An address after an at sign in a monospaced face at 23 and 30 pixels
// (fixtures/make-fixtures), whose first digit the engine reads as "l" in
// every view of the line: read again with digits alone, it is reported.
TEST_F(Scan, ADigitReadAsALetterInAnAddress) {
  expectPrintedLinesRead({
      {"lookalikes.png",
       {"$ ssh -i ~/.ssh/id_rsa admin@10.24.86.145", "$ ssh -i ~/.ssh/id_rsa admin@10.24.86.145"},
       {"10.24.86.145", "10.24.86.145"}},
  });
}

// Addresses in a 13-pixel serif face (fixtures/make-fixtures), whose
// periods the engine reads as commas in one view of the line or another
// ("help@mail,example,net", "support@example,com"): the reading that the
// sensitive-data rules report whole is kept, so each is read and reported
// exactly as printed.
TEST_F(Scan, PeriodsOfAddressesInSmallSerifPrint) {
  expectPrintedLinesRead({
      {"periods.png",
       {"Sign up at https://example.com/docs", "help@mail.example.net",
        "Sign up at https://example.com/docs", "support@example.com"},
       {"https://example.com/docs", "help@mail.example.net", "https://example.com/docs",
        "support@example.com"}},
  });
}

// Code among Korean print (fixtures/make-fixtures): shell commands and a
// comment in a monospaced face at 12 and 13 pixels, each after a Korean line
// and so read first by the Korean model, which read "-H" as "가" with
// confidence. Each line is read exactly, its Latin print as Latin.
TEST_F(Scan, CodeAmongKoreanReadsAsLatin) {
  expectPrintedLinesRead({
      {"code-among-korean.png",
       {"설치 방법", "$ curl -H Accept:text/plain -o mime.types",
        "아래 파일은 자동으로 만들어집니다", "# update-mime-database command. DO NOT EDIT!",
        "설정을 마쳤으면 다시 시작하세요", "$ curl -H 'X-Token: none' localhost:8080/health"},
       {}},
  });
}

// A setting in a 12-pixel monospaced face after a Korean line
// (fixtures/make-fixtures): the Latin model reads it exactly, but gives its
// one word a confidence of its own far below its glyphs', and the Korean
// model's reading ("『6ㄷ015내Ｌ=「6015://...") was kept. It reads as Latin.
TEST_F(Scan, ASettingAfterKoreanReadsAsLatin) {
  expectPrintedLinesRead({
      {"setting-after-korean.png",
       {"다음 명령을 실행합니다", "REDIS_URL=redis://10.0.4.12:6379"},
       {"10.0.4.12"}},
  });
}

// A resident number after its label in an 11-pixel serif face
// (fixtures/make-fixtures): the Latin model reads its digits as fewer
// letters and digits ("FLUHAR-22U8"), sure of each, but too few for the
// pieces of ink under them to be a token. The number is read and reported.
TEST_F(Scan, SmallDigitsAreNoToken) {
  expectPrintedLinesRead({
      {"small-number.png", {"주민등록번호 711018-2234028"}, {"711018-2234028"}},
  });
}

// Recognition that fails (here: no models where the recognizer looks) ends
// the run with "vision: " and its description, after what was written.
TEST_F(Scan, RecognitionFailureEndsTheRun) {
  const std::vector<std::string> noModels{"TESSDATA_PREFIX=" + dir_};
  const ScannerRun image = runScanner({"scan-image", file("a.png", png(40, 30))}, "", noModels);
  EXPECT_EQ(image.exitStatus, 1);
  ASSERT_EQ(image.events().size(), 1u);
  EXPECT_EQ(image.events()[0]["event"], "error");
  EXPECT_EQ(image.events()[0]["message"].get<std::string>().rfind("vision: ", 0), 0u);

  const std::string pdf =
      file("two.pdf", makePdf({PdfPage{{0, 0, 0.1, 0.1}, {}, 0, ""}, PdfPage{}}));
  const ScannerRun run = runScanner({"scan-pdf", pdf}, "", noModels);
  EXPECT_EQ(run.exitStatus, 1);
  const std::vector<nlohmann::json> events = run.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["event"], "start");
  EXPECT_EQ(keysOf(events[1]), kFallbackPageKeys);  // Nothing to recognise on it.
  EXPECT_EQ(events[2]["event"], "error");
}

}  // namespace
}  // namespace tarnwick::vision::testing
