// The program's entry: assembles the application and hands the main thread
// to the event loop for the rest of the process's life.

#include <utility>

#include "main/dispatch_command.h"
#include "main/setup_app.h"
#include "main/startup.h"
#include "main/title_buttons.h"
#include "platform/gtk/app.h"
#include "platform/plugins/process_plugin.h"
#include "platform/updater/updater_plugin.h"
#include "printing/commands.h"

int main() {
  using namespace tamvo;
  gtk::AppBuilder builder;

  builder.add_plugin(updater::make_updater_plugin());  // its settings come from the context
  builder.add_plugin(plugins::make_process_plugin());
  builder.set_setup_hook(shell::setup_app);
  builder.set_invoke_handler([](ApplicationHandle app, CommandInvocation invocation) {
    static const shell::CommandTasks tasks{printing::printers_command, printing::print_page_command};
    return shell::dispatch_command(tasks, std::move(app), std::move(invocation));
  });
  builder.add_window_event_listener(shell::rehide_title_buttons);

  shell::start_program(std::move(builder));
}
