#pragma once
// Tests only: a private Xvfb for the test process, with GTK opened on it.

namespace tamvo::gtk::testing {

/// Starts Xvfb (width by height) on a free display, points DISPLAY at it and initialises GTK; false on failure.
bool start_test_x_server(int width, int height);

/// Stops the server started by start_test_x_server.
void stop_test_x_server();

/// Runs the main loop until `done` answers true or about `seconds` have passed; answers `done()`.
template <class F>
bool pump_until(F done, double seconds = 5.0);

/// One short turn of the main loop.
void pump_once();

template <class F>
bool pump_until(F done, double seconds) {
  for (int i = 0; i < int(seconds * 100) && !done(); ++i) pump_once();
  return done();
}

}  // namespace tamvo::gtk::testing
