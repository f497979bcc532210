#include "driver/run.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "command/command_line.h"
#include "driver/checkpoints.h"
#include "driver/destination.h"
#include "driver/destination_choice.h"
#include "driver/long_step.h"
#include "driver/record_loop.h"
#include "driver/run_summary.h"
#include "driver/source.h"
#include "driver/stage.h"
#include "questionnaire/questionnaire.h"
#include "records/conversion.h"
#include "text/counted.h"
#include "text/cp437.h"

namespace kestovan {
namespace {

// The run state, owned by the entry function; each stage fills in what it produced.
struct RunState {
    StageStatus outcome;  // failed: the run was called off or failed
    uint64_t converted = 0;
    uint64_t source_tail = 0;
    // The record loop adds the new users, and read_back_held_handles() the ones that were there
    // before. Both must be done before count() starts.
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

void show_help(Console& console) {
    const std::string help = help_text();
    std::string_view summary = help;
    while (!summary.empty()) {
        const size_t end = summary.find('\n');
        console.write_host_text(summary.substr(0, end));
        console.write(kLineBreak);
        summary.remove_prefix(end == std::string_view::npos ? summary.size() : end + 1);
    }
}

Staged<ConversionOptions> ask_questions(const PresetAnswers& answers, Console& console) {
    ConversionOptions options;
    // False means the person called the questions off. It becomes an ending, so keep() stops the
    // stages that follow.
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
    // The path as typed: upper-cased it could name another file.
    console.write_failure_line("Runtime error " + std::to_string(runtime_error) + " at " + fatal.action + " " +
                               fatal.path + ": " + std::strerror(fatal.error) + ".");
    return runtime_error;
}

// The handles the summary counts: those the destination keeps are read back
// while the records are converted, and all are sorted and counted while they go
// to the disk. A device or pipe as destination cannot be read back: nothing to tell.
class HandleCount {
public:
    // Before the record loop.
    void start_reading_kept(RunState& run) {
        if (!run.destination.readable_back() || run.destination.users_kept() == 0) return;
        reading_.emplace([&run] {
            const IoStatus read = run.destination.read_kept_handles(run.handles);
            if (read.ok()) run.handles.sort_held();
            return read;
        });
    }

    // After the record loop: the count starts once the kept handles are read.
    void start_counting(RunState& run, Console& console) {
        const bool read =
            !reading_ ||
            reading_->wait(console, "looking over the handles " + run.destination.name().shown() + " held").ok();
        if (!read || run.failed() || run.converted == 0 || run.destination.phase() != Destination::Phase::Writing ||
            !run.destination.readable_back())
            return;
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
    std::optional<BackgroundStep> reading_;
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
    if (run.aborted()) return run.outcome.error().status;
    // A source that brought no whole user (an empty pipe) converted nothing: no success.
    return run.converted == 0 ? kExitNothingConverted : kExitConverted;
}

int end_of_run(RunState& run, const RunRequest& request, Console& console, HandleCount& handles) {
    RunSummary summary{run.converted, run.source_tail, std::nullopt, run.destination.appends(), request.destination};
    handles.start_counting(run, console);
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
        // Run is listed only to complete the switch, as run_converter() does not pass it here.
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
    if (StageStatus told = tell_what_source_holds(run.source, console); !told.ok()) {
        run.outcome = std::move(told);
        return;
    }
    Staged<bool> warned = warn_unless_pcboard(run.source, request.yes, console);
    if (!warned.ok()) {
        run.outcome = std::move(warned).error();
    } else if (warned.value() && request.yes && !request.force) {
        run.outcome = refuse_unattended(console);
    }
}

void convert(RunState& run, const RunRequest& request, Console& console, FileSystem& files, HandleCount& count) {
    // A device or pipe cannot be read back for the summary: its handles would never be counted.
    HandleTally* handles = run.destination.readable_back() ? &run.handles : nullptr;
    if (handles) handles->expect(run.destination.users_kept(), run.source.records_to_come().value_or(0));
    count.start_reading_kept(run);
    LoopEnd loop = convert_records(run.source, run.destination, run.options, request.sync, console, files, handles);
    run.converted = loop.converted;
    run.source_tail = loop.source_tail;
    run.outcome = std::move(loop.ending);
}

// The same users appended twice would be every user twice: refused unless --force.
StageStatus refuse_appending_twice(const RunState& run, const RunRequest& request, Console& console) {
    const std::optional<uint64_t> users = run.source.records_to_come();
    if (!run.destination.appends() || request.force || !users) return {};
    const IoResult<bool> twice = run.destination.ends_with_conversion_of(run.source.file.fd(), *users, run.options);
    if (!twice.ok()) return run.source.name.failed(kExitReadFailed, "reading", twice.error());
    if (!twice.value()) return {};
    return run.destination.name().refuse(console, *users == 1
                                                      ? std::string(" already ends with this user: appended before?")
                                                      : " already ends with these " + std::to_string(*users) +
                                                            " users: appended before?");
}

// Whoever presses the start key has every warning of the run in view, and what the run will do.
void tell_plan(const RunState& run, const RunRequest& request, Console& console) {
    if (!request.yes) console.restate_warnings();
    run.destination.tell_plan(console, run.source.records_to_come());
}

int end_dry_run(Console& console) {
    console.set_text_colour(kWhite);
    write_line(console, std::string(kStatusMark) + "a dry run: nothing was created or written");
    console.restore_cursor();
    return kExitConverted;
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
    if (!run.aborted()) run.outcome = refuse_appending_twice(run, request, console);
    if (!run.aborted()) tell_plan(run, request, console);
    if (!run.aborted() && request.dry_run) return end_dry_run(console);
    if (!run.aborted()) run.outcome = confirm_start(console, request.yes);
    HandleCount handles;
    if (!run.aborted()) convert(run, request, console, files, handles);
    return end_of_run(run, request, console, handles);
}

}  // namespace kestovan
