// The application and its page windows on a real X server (Xvfb, no window
// manager): posting to the main thread, a window built from its record, its
// queries, commands and events, hiding the application, a failing setup hook.

#include "platform/gtk/app.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/panic.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/page_window.h"
#include "platform/gtk/test_x_server.h"
#include "platform/gtk/window_builder.h"

namespace tamvo::gtk {
namespace {

using testing::pump_until;

// A 500 by 400 window on about:blank with a 300 by 200 minimum and an overlay title bar without a
// title; most tests vary only the label.
config::WindowSettings blank_window(std::string label) {
  config::WindowSettings s;
  s.label = std::move(label);
  s.url = config::WebviewUrl{config::WebviewUrl::Kind::External, "about:blank"};
  s.width = 500;
  s.height = 400;
  s.min_width = 300;
  s.min_height = 200;
  s.title_bar_style = config::TitleBarStyle::Overlay;
  s.hidden_title = true;
  return s;
}

class AppTest : public ::testing::Test {
 protected:
  // One 800 by 600 Xvfb server serves the whole suite; the monitor check below expects exactly
  // that work area.
  static void SetUpTestSuite() { ASSERT_TRUE(testing::start_test_x_server(800, 600)) << "Xvfb did not start"; }
  static void TearDownTestSuite() { testing::stop_test_x_server(); }

  // Each test gets a fresh application whose only window listener records (label, event) pairs in
  // events_.
  void SetUp() override {
    AppBuilder builder;
    builder.add_window_event_listener([this](Window& window, WindowEvent event) {
      events_.emplace_back(window.label(), event);
    });
    auto built = build_app(std::move(builder), config::build_app_context(config::PageAssets{}));
    ASSERT_TRUE(built) << built.error();
    app_ = *built;
  }

  // Builds the window from its settings and pumps the loop until the window is mapped; any error
  // fails the test and yields null.
  PageWindow* open(const config::WindowSettings& settings) {
    auto builder = window_builder_from_config(*app_, settings);
    EXPECT_TRUE(builder) << builder.error();
    if (!builder) return nullptr;
    auto window = builder->build();
    EXPECT_TRUE(window) << window.error();
    if (!window) return nullptr;
    PageWindow* w = *window;
    pump_until([w] { return gtk_widget_get_mapped(GTK_WIDGET(w->gtk_window())); });
    return w;
  }

  bool saw(const std::string& label, WindowEvent event) const {
    for (const auto& [l, e] : events_)
      if (l == label && e == event) return true;
    return false;
  }

  std::shared_ptr<App> app_;
  std::vector<std::pair<std::string, WindowEvent>> events_;
};

TEST_F(AppTest, PostRunsAtOnceOnTheMainThreadAndIsQueuedFromOthers) {
  bool ran = false;
  EXPECT_TRUE(app_->post_to_main_thread([&] { ran = true; }));
  EXPECT_TRUE(ran) << "a post from the main thread runs before the call returns";

  std::atomic<bool> ran_on_main{false}, ran_elsewhere{false};
  // The worker is joined before any pumping, so ran_on_main still being false shows the work was
  // queued rather than run on the worker.
  std::thread worker([&] {
    app_->post_to_main_thread([&] { (on_main_thread() ? ran_on_main : ran_elsewhere) = true; });
  });
  worker.join();
  EXPECT_FALSE(ran_on_main.load()) << "queued work runs only when the loop turns";
  EXPECT_TRUE(pump_until([&] { return ran_on_main.load(); }));
  EXPECT_FALSE(ran_elsewhere.load());
}

TEST_F(AppTest, WindowFromItsRecordAnswersItsQueries) {
  PageWindow* window = open(blank_window("first"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(app_->get_webview_window("first"), window);
  EXPECT_EQ(app_->get_webview_window("other"), nullptr);
  EXPECT_EQ(window->is_visible(), true);
  EXPECT_EQ(window->is_minimized(), false);
  EXPECT_EQ(window->is_fullscreen(), false);
  auto size = window->outer_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 500u);
  EXPECT_EQ(size->height, 400u);  // the overlay title bar takes no room
  auto monitor = window->current_monitor();
  ASSERT_TRUE(monitor) << monitor.error();
  ASSERT_TRUE(monitor->has_value());
  // Without a window manager the work area is the whole Xvfb screen.
  EXPECT_EQ((*monitor)->work_area_size.width, 800u);
  EXPECT_EQ((*monitor)->work_area_size.height, 600u);

  // A second window of the same label is refused.
  auto again = window_builder_from_config(*app_, blank_window("first"));
  EXPECT_FALSE(again);
}

TEST_F(AppTest, EachTitleButtonIsHiddenOnceThenReportedMissing) {
  PageWindow* window = open(blank_window("buttons"));
  ASSERT_NE(window, nullptr);
  for (TitleButton b : {TitleButton::Close, TitleButton::Minimize, TitleButton::Zoom}) {
    EXPECT_TRUE(window->hide_title_button(b)) << int(b);
    EXPECT_FALSE(window->hide_title_button(b)) << int(b);
  }
  config::WindowSettings fixed = blank_window("fixed");
  fixed.minimizable = false;
  PageWindow* other = open(fixed);
  ASSERT_NE(other, nullptr);
  // A window made without minimize has no such button to hide, while its close button is still
  // there.
  EXPECT_FALSE(other->hide_title_button(TitleButton::Minimize));
  EXPECT_TRUE(other->hide_title_button(TitleButton::Close));
}

TEST_F(AppTest, EventsOfResizeMoveFocusThemeAndCloseReachTheListeners) {
  PageWindow* window = open(blank_window("events"));
  ASSERT_NE(window, nullptr);
  // Events from opening the window are cleared, so only those caused below are checked.
  events_.clear();
  gtk_window_resize(window->gtk_window(), 640, 480);
  EXPECT_TRUE(pump_until([&] { return saw("events", WindowEvent::Resized); }));
  // A resize alone must not report a move.
  EXPECT_FALSE(saw("events", WindowEvent::Moved));
  gtk_window_move(window->gtk_window(), 20, 30);
  EXPECT_TRUE(pump_until([&] { return saw("events", WindowEvent::Moved); }));

  EXPECT_TRUE(window->focus());
  EXPECT_TRUE(pump_until([&] { return saw("events", WindowEvent::Focused); }));
  EXPECT_TRUE(pump_until([&] { return window->is_focused() == true; }));

  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // No pumping here: the change reaches listeners from within g_object_set, through the settings
  // notification connected in build_app.
  EXPECT_TRUE(saw("events", WindowEvent::ThemeChanged));

  EXPECT_TRUE(window->close());
  EXPECT_TRUE(pump_until([&] { return saw("events", WindowEvent::Destroyed); }));
  // Checked without further pumping once Destroyed has been seen.
  EXPECT_TRUE(saw("events", WindowEvent::CloseRequested));
  EXPECT_EQ(app_->get_webview_window("events"), nullptr);
}

TEST_F(AppTest, HidingTheApplicationHidesEveryWindowAndShowingBringsBackThoseItHid) {
  PageWindow* a = open(blank_window("a"));
  PageWindow* b = open(blank_window("b"));
  PageWindow* c = open(blank_window("c"));
  ASSERT_TRUE(a && b && c);
  // c is hidden beforehand, so hide_application does not record it.
  c->hide();
  EXPECT_TRUE(app_->hide_application());
  EXPECT_EQ(a->is_visible(), false);
  EXPECT_EQ(b->is_visible(), false);
  EXPECT_TRUE(app_->show_application());
  EXPECT_EQ(a->is_visible(), true);
  EXPECT_EQ(b->is_visible(), true);
  EXPECT_EQ(c->is_visible(), false) << "a window hidden before stays hidden";
}

TEST_F(AppTest, FailingSetupHookEndsTheProgramWithStatus101) {
  // Threadsafe death tests re-run the test binary in a child, which builds its own application
  // with the failing hook.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run_with_failing_hook = [] {
    AppBuilder builder;
    builder.set_setup_hook([](App&) -> Expected<bool> { return Error{"no window today"}; });
    auto app = build_app(std::move(builder), config::build_app_context(config::PageAssets{}));
    if (app) (*app)->run();
  };
  // The hook's error reaches fatal in run_setup, which ends the child with status 101 and this
  // message.
  EXPECT_EXIT(run_with_failing_hook(), ::testing::ExitedWithCode(101), "Failed to setup app: no window today");
}

TEST_F(AppTest, PanicInPostedWorkEndsTheProgramWithItsReportAndStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two lines below is the line of the panic call, which the report must name after the file path.
  const unsigned line = __LINE__ + 2;
  auto post_a_panic = [this] {
    std::thread worker([this] { app_->post_to_main_thread([] { panic("failed to spawn thread: test"); }); });
    worker.join();
    // The condition never holds, so the pump only turns the loop long enough for the posted panic
    // to run.
    pump_until([] { return false; }, 2.0);
  };
  EXPECT_EXIT(post_a_panic(), ::testing::ExitedWithCode(101),
              "panicked at src/platform/gtk/app_test\\.cc:" + std::to_string(line) + ":\nfailed to spawn thread: test");
}

}  // namespace
}  // namespace tamvo::gtk
