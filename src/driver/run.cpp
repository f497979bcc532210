#include "driver/run.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "driver/checkpoints.h"
#include "driver/command_line.h"
#include "driver/destination.h"
#include "driver/destination_choice.h"
#include "driver/long_step.h"
#include "driver/record_loop.h"
#include "driver/run_summary.h"
#include "driver/source.h"
#include "driver/stage.h"
#include "questionnaire/questionnaire.h"
#include "records/conversion.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// The run state, owned by the entry function; each stage fills in what it produced.
struct RunState {
    StageStatus outcome;  // failed: the run was called off or failed
    uint64_t converted = 0;
    uint64_t source_tail = 0;
    HandleTally handles;  // of every user the destination holds
    Source source;
    Destination destination;
    ConversionOptions options;

    bool aborted() const { return !outcome.ok(); }
    bool failed() const { return aborted() && outcome.error().is_fatal(); }

    template <class T>
    void keep(Staged<T>&& staged, T& into) {
        if (staged.ok()) {
            into = std::move(staged).value();
        } else {
            outcome = std::move(staged).error();
        }
    }
};

void show_banner(Console& console) {
    console.set_background(kBlack);
    console.set_text_colour(kWhite);
    console.clear_screen();
    write_line(console, "PCBoard(tm) to zERoVA Userbase Converter v1.0 by tOrMELLA/vARNEs");
    write_line(console, std::string(75, '\xC4'));
}

const std::string kUsage = std::string(kStatusMark) +
                           "Usage:   KESTOVAN Sourcefile Destinationfile \r\n"
                           "  KESTOVNA PCB_USERS_File Zerova_USERS.DAT \r\n"
                           "\r\n"
                           " i.e.  KESTOVAN \\PCB\\MAIN\\USERS \\ZEROVA\\DATA\\USERS.DAT\r\n";

void show_usage(Console& console) { console.write(kUsage); }

void show_help(Console& console) {
    show_usage(console);
    write_line(console, "");
    const std::string options = option_summary();
    std::string_view summary = options;
    while (!summary.empty()) {
        const size_t end = summary.find('\n');
        console.write_host_text(summary.substr(0, end));
        console.write(kLineBreak);
        summary.remove_prefix(end == std::string_view::npos ? summary.size() : end + 1);
    }
}

Staged<ConversionOptions> ask_questions(const PresetAnswers& answers, Console& console) {
    ConversionOptions options;
    if (ask_conversion_options(console, options, answers)) return options;
    console.write(kLineBreak);
    console.set_text_colour(kWhite);
    report_abandoned(console);
    return abandoned();
}

// A script that forgot --yes would otherwise read as if someone had answered no.
void explain_keys_ran_out(Console& console) {
    if (console.where_x() != 1) console.write(kLineBreak);  // Esc at the O/A/Q prompt writes nothing
    console.write_failure_line(status_line(
        "the keys ran out before the conversion could start: from a script, give --yes and the answers as options"));
}

int report_fatal(int runtime_error, const Fatal& fatal, Console& console) {
    if (console.where_x() != 1) console.write(kLineBreak);
    console.set_text_colour(kWhite);
    console.write_failure_line("Runtime error " + std::to_string(runtime_error) + " at " + fatal.action + " " +
                               fatal.path + ": " + std::strerror(fatal.error) + ".");
    return runtime_error;
}

// The handles are sorted and counted while the records go to the disk. A
// device or pipe as destination cannot be read back afterwards: nothing to tell.
class HandleCount {
public:
    HandleCount(RunState& run, Console& console) {
        if (run.failed() || run.converted == 0 || run.destination.phase() != Destination::Phase::Writing ||
            !run.destination.readable_back())
            return;
        if (!run.destination.read_kept_handles(run.handles, console).ok()) return;
        counting_.emplace([this, &run] {
            counts_ = run.handles.count();
            return IoStatus{};
        });
    }

    // The counts, once the destination holds the users counted.
    std::optional<HandleTally::Counts> wait(Console& console) {
        if (!counting_ || !counting_->wait(console, "counting the handles").ok()) return std::nullopt;
        return counts_;
    }

private:
    HandleTally::Counts counts_;
    std::optional<BackgroundStep> counting_;
};

// What the run says once the destination is finished: the summary, or that the
// new users went with their file.
void report_end(const RunState& run, const RunSummary& summary, Console& console) {
    if (run.destination.phase() != Destination::Phase::ThrownAway) {
        show_summary(console, summary);
        return;
    }
    if (run.converted == 0 && run.aborted()) return;  // called off before a user was converted: "aborted" said it
    if (run.converted == 0) show_summary(console, summary);  // the bytes that were no whole user
    console.set_text_colour(kWhite);
    if (console.where_x() != 1 || run.converted > 0) console.write(kLineBreak);
    run.destination.report_thrown_away(console, run.converted);
}

// A signal that came once the new users were in place came too late to undo
// anything: the run is done.
int exit_status(const RunState& run, const Console& console) {
    const bool placed = run.destination.phase() == Destination::Phase::Placed;
    if (const int signal_number = console.interrupting_signal(); signal_number != 0 && !placed)
        return 128 + signal_number;
    return run.aborted() ? run.outcome.error().status : kExitConverted;
}

int end_of_run(RunState& run, const RunRequest& request, Console& console) {
    RunSummary summary{run.converted, run.source_tail, std::nullopt, run.destination.appends(), request.destination};
    HandleCount handles(run, console);
    if (StageStatus finished = run.destination.finish(request.sync, run.outcome, console); !finished.ok())
        run.outcome = std::move(finished);
    run.source.file = OpenFile();
    if (run.failed()) return report_fatal(run.outcome.error().status, *run.outcome.error().fatal, console);
    summary.handles = handles.wait(console);
    report_end(run, summary, console);
    if (run.aborted() && run.outcome.error().status == kExitAbandoned && console.keys_ran_out())
        explain_keys_ran_out(console);
    console.restore_cursor();
    return exit_status(run, console);
}

// --help, --version, a usage error: answered without opening anything.
int answer_without_running(const CommandLine& command, Console& console) {
    switch (command.kind) {
        case CommandLine::Kind::Version:
            console.write_host_text(kVersionLine);
            console.write(kLineBreak);
            return kExitConverted;
        case CommandLine::Kind::Help:
            show_banner(console);
            show_help(console);
            return kExitConverted;
        case CommandLine::Kind::TooFewArguments:
            show_banner(console);
            console.write_failure_text(kUsage);
            return kExitRefused;
        case CommandLine::Kind::Invalid:
        case CommandLine::Kind::Run: break;
    }
    show_banner(console);
    console.write_failure_line(status_line(command.problem));
    return kExitRefused;
}

// The source opened and looked at; with --yes nobody is there to read a
// warning: swapped arguments would overwrite the PCBoard file.
void take_source(RunState& run, const RunRequest& request, Console& console, FileSystem& files) {
    run.keep(open_source(FileName(request.source), console, files), run.source);
    if (run.aborted()) return;
    if (!request.yes && is_where_keys_come_from(run.source.info, files)) {
        run.outcome = run.source.name.refuse(console, " is where the keys come from: give --yes");
        return;
    }
    Staged<bool> warned = warn_unless_pcboard(run.source, request.yes, console);
    if (!warned.ok()) {
        run.outcome = std::move(warned).error();
    } else if (warned.value() && request.yes && !request.force) {
        run.outcome = refuse_unattended(console);
    }
}

void convert(RunState& run, const RunRequest& request, Console& console, FileSystem& files) {
    // A device or pipe cannot be read back for the summary: its handles would never be counted.
    HandleTally* handles = run.destination.readable_back() ? &run.handles : nullptr;
    if (handles) handles->expect(run.destination.users_kept(), run.source.records_to_come().value_or(0));
    LoopEnd loop = convert_records(run.source, run.destination, run.options, request.sync, console, files, handles);
    run.converted = loop.converted;
    run.source_tail = loop.source_tail;
    run.outcome = std::move(loop.ending);
}

}  // namespace

int run_converter(std::span<const std::string> arguments, Console& console, FileSystem& given_files) {
    const CommandLine command = parse_command_line(arguments);
    if (command.kind != CommandLine::Kind::Run) return answer_without_running(command, console);
    const RunRequest& request = command.request;
    LongStepsShown files(given_files, console, FileName(request.destination).shown());
    if (const std::optional<FileName> transcript = name_of_transcript(request, files)) {
        [[maybe_unused]] const Ending refusal = transcript->refuse(console, " is where the transcript goes!");
        return kExitRefused;
    }
    show_banner(console);
    RunState run;
    take_source(run, request, console, files);
    if (!run.aborted()) run.keep(settle_destination(request, run.source.info, console, files), run.destination);
    if (!run.aborted()) run.keep(ask_questions(request.answers, console), run.options);
    if (!run.aborted()) run.outcome = confirm_start(console, request.yes);
    if (!run.aborted()) convert(run, request, console, files);
    return end_of_run(run, request, console);
}

}  // namespace kestovan
