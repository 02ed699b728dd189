#pragma once
// A silent print run of one web view's page being set up. Main thread only.

#include <memory>
#include <optional>
#include <string_view>

namespace tamvo {

/// A paper size in points (1/72 inch): width by height.
struct PaperPoints {
  double width = 0;
  double height = 0;
};

enum class PageOrientation { Portrait = 0, Landscape = 1 };

/// Print settings copied from the application's shared settings, with one
/// printer selected. Changing them never changes the shared settings.
class PrintSession {
 public:
  virtual ~PrintSession() = default;

  /// The size of the printer's paper of that name, when the printer knows it.
  virtual std::optional<PaperPoints> paper_size(std::string_view paper_name) = 0;
  virtual void set_paper_name(std::string_view paper_name) = 0;
  virtual void set_custom_paper_size(PaperPoints size) = 0;
  virtual void set_orientation(PageOrientation orientation) = 0;
  virtual void set_top_margin(double points) = 0;
  virtual void set_bottom_margin(double points) = 0;
  virtual void set_left_margin(double points) = 0;
  virtual void set_right_margin(double points) = 0;
  /// Fits the content to the page width, not centred either way.
  virtual void set_fit_to_width_uncentred() = 0;
  /// Starts printing without any dialog; returns once the run has started.
  virtual void run() = 0;
};

/// The native side of the web view that made a call.
class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  /// A print session on the system printer whose display name is `printer`;
  /// null when the system has no such printer.
  virtual std::unique_ptr<PrintSession> begin_print(std::string_view printer) = 0;
};

}  // namespace tamvo
