#include "driver/run.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "driver/checkpoints.h"
#include "driver/command_line.h"
#include "driver/destination.h"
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
    std::optional<Ending> ending;  // set: the run was called off or failed
    uint64_t converted = 0;
    uint64_t source_tail = 0;
    HandleTally handles;  // of every user the destination holds
    Source source;
    Destination destination;
    ConversionOptions options;

    bool aborted() const { return ending.has_value(); }

    template <class T>
    void keep(Staged<T>&& staged, T& into) {
        if (staged.ok()) {
            into = std::move(staged).value();
        } else {
            ending = std::move(staged).error();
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

// The users appended to are read back for their handles; a file that cannot be
// read back leaves its handles untold.
bool read_back_held_handles(RunState& run, const std::string& path, Console& console, FileSystem& files) {
    const uint64_t held = run.destination.start / zerova::kRecordSize;
    if (held == 0) return true;
    const int fd = run.destination.file.fd();
    return run_long_step(console, "looking over the handles " + shown_path(path) + " held",
                         [&] { return read_held_handles(files, fd, held, run.handles); })
        .ok();
}

int end_of_run(RunState& run, const RunRequest& request, Console& console, FileSystem& files) {
    const bool failed_already = run.ending && run.ending->fatal;
    RunSummary summary{run.converted, run.source_tail, std::nullopt, run.destination.start > 0, request.destination};
    // The handles are sorted and counted while the records go to the disk. A
    // device or pipe as destination cannot be checked afterwards: nothing to tell.
    HandleTally::Counts handles;
    std::optional<BackgroundStep> counting;
    if (!failed_already && run.converted > 0 && run.destination.file.is_open() && run.destination.info.is_regular &&
        read_back_held_handles(run, request.destination, console, files))
        counting.emplace([&] {
            handles = run.handles.count();
            return IoStatus{};
        });
    if (run.destination.file.is_open()) {
        if (std::optional<Ending> finished = finish_writing(run.destination, request.destination, request.sync,
                                                            run.ending, console, files))
            run.ending = std::move(finished);
    }
    run.destination.file = OpenFile();
    run.source.file = OpenFile();
    if (run.ending && run.ending->fatal) return report_fatal(run.ending->status, *run.ending->fatal, console);
    if (counting && counting->wait(console, "counting the handles").ok()) summary.handles = handles;
    if (run.destination.users_thrown_away) {
        if (run.converted > 0 || !run.ending) {
            if (run.converted == 0) show_summary(console, summary);  // the bytes that were no whole user
            console.set_text_colour(kWhite);
            if (console.where_x() != 1 || run.converted > 0) console.write(kLineBreak);
            report_users_thrown_away(console, request.destination, run.destination, run.converted);
        }
    } else {
        show_summary(console, summary);
    }
    if (run.ending && run.ending->status == kExitAbandoned && console.keys_ran_out()) explain_keys_ran_out(console);
    console.restore_cursor();
    if (const int signal_number = console.interrupting_signal(); signal_number != 0) return 128 + signal_number;
    return run.ending ? run.ending->status : kExitConverted;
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

}  // namespace

int run_converter(std::span<const std::string> arguments, Console& console, FileSystem& given_files) {
    const CommandLine command = parse_command_line(arguments);
    if (command.kind != CommandLine::Kind::Run) return answer_without_running(command, console);
    const RunRequest& request = command.request;
    LongStepsShown files(given_files, console, request.destination);
    if (const std::optional<std::string> transcript = path_of_transcript(request, files)) {
        report_refusal(console, *transcript, " is where the transcript goes!");
        return kExitRefused;
    }
    show_banner(console);
    RunState run;
    run.keep(open_source(request.source, console, files), run.source);
    if (!run.aborted() && !request.yes && is_where_keys_come_from(run.source.info, files)) {
        report_refusal(console, request.source, " is where the keys come from: give --yes");
        run.ending = refused();
    }
    if (!run.aborted()) {
        // With --yes nobody is there to read a warning: swapped arguments would overwrite the PCBoard file.
        Staged<bool> warned = warn_unless_pcboard(request.source, run.source, request.yes, console);
        if (!warned.ok()) {
            run.ending = std::move(warned).error();
        } else if (warned.value() && request.yes && !request.force) {
            refuse_unattended(console);
            run.ending = refused();
        }
    }
    if (!run.aborted()) run.keep(settle_destination(request, run.source.info, console, files), run.destination);
    if (!run.aborted()) run.keep(ask_questions(request.answers, console), run.options);
    if (!run.aborted() && !confirm_start(console, request.yes)) run.ending = abandoned();
    if (!run.aborted()) {
        // A device or pipe cannot be read back for the summary: its handles would never be counted.
        HandleTally* handles = run.destination.info.is_regular ? &run.handles : nullptr;
        if (handles)
            handles->expect(run.destination.start / zerova::kRecordSize, run.source.records_to_come().value_or(0));
        LoopEnd loop = convert_records(run.source, run.destination, run.options, request, console, files, handles);
        run.converted = loop.converted;
        run.source_tail = loop.source_tail;
        run.ending = std::move(loop.ending);
    }
    return end_of_run(run, request, console, files);
}

}  // namespace kestovan
