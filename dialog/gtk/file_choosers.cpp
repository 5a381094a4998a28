// The open and save choosers: the toolkit's file chooser dialog.
#include <sys/stat.h>

#include "dialog/chooser_rules.h"
#include "dialog/gtk/gtk_common.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace folimo::dialog::gtk {
namespace {

// The toolkit's own wording, in the user's language.
const char* toolkitText(const char* text) {
    // The result must not be freed. Without a translation the argument itself comes back, so it
    // has to outlive the use, as the literals passed here do.
    return g_dgettext("gtk30", text);
}

GtkWidget* newChooser(const Options& options, GtkFileChooserAction action, const char* acceptLabel) {
    GtkWidget* chooser = gtk_file_chooser_dialog_new(drawableText(options.title).c_str(), nullptr, action,
                                                     toolkitText("_Cancel"), GTK_RESPONSE_CANCEL,
                                                     toolkitText(acceptLabel), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_CENTER);
    // Without a size of its own, GTK sizes the chooser by the screen and
    // can push its buttons off a small one.
    gtk_window_set_default_size(GTK_WINDOW(chooser), 760, 520);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    // The chosen files are inputs, not documents the user opened: none of
    // them (a thousand at a time) goes into the desktop's recent files.
    g_object_set(gtk_widget_get_settings(chooser), "gtk-recent-files-enabled", FALSE, nullptr);
    // Only the program's filters: GTK matches patterns case-sensitively,
    // so each letter is offered in both cases.
    for (const FileFilter& given : options.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, drawableText(given.displayName).c_str());
        for (const std::string& pattern : given.patterns) {
            gtk_file_filter_add_pattern(filter, caseBlindPattern(pattern).c_str());
        }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
    return chooser;
}

// A path the chooser returned (file-system encoding) as UTF-8.
Outcome<std::string> utf8Path(const gchar* filename) {
    // Null means the bytes do not convert. The failure text then goes through drawableText, since
    // the raw name could not be displayed. The argument stays the caller's to free.
    gchar* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
    if (utf8 == nullptr) {
        return {"", Failure(std::string("文件名不是有效的 UTF-8: ") + drawableText(filename))};
    }
    std::string path(utf8);
    g_free(utf8);
    return {path, std::nullopt};
}

// Blocks until the message is answered, with the chooser still open beneath it. The text goes in
// through "%s" so that a percent sign in a file name is not taken for a format directive.
void tellUser(GtkWidget* parent, const std::string& text) {
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_OK, "%s", drawableText(text).c_str());
    bringToFront(box);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

// True only for the Replace button; Cancel, Esc and the close box all give another response and
// count as a no.
bool askToReplace(GtkWidget* parent, const std::string& path) {
    // The same question, in the same words, that the toolkit itself asks.
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                               toolkitText("A file named “%s” already exists.  Do you want to replace it?"),
                               drawableText(platform::lastElement(path)).c_str());
    // The translation is looked up by the exact English text, so the curly quotes and the double
    // space must stay as they are, or the sentence appears in English.
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(box),
        toolkitText("The file already exists in “%s”.  Replacing it will overwrite its contents."),
        drawableText(platform::lastElement(platform::folderPart(path))).c_str());
    gtk_dialog_add_button(GTK_DIALOG(box), toolkitText("_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), toolkitText("_Replace"), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
    bringToFront(box);
    int answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return answer == GTK_RESPONSE_ACCEPT;
}

// The folder of the file chosen last in this run of the program; empty
// before the first choice. Touched on the toolkit thread only.
std::string& lastChosenFolder() {
    static std::string folder;
    return folder;
}

// Left to itself the toolkit opens on its recently used files every time.
void openInStartFolder(GtkWidget* chooser, const InitialName& initial) {
    // The folder of the initial name wins, then the last chosen one, then the working directory.
    // splitInitialName leaves the folder empty when it does not exist, so an outdated path falls
    // through to the next choice.
    std::string folder = !initial.folder.empty() ? initial.folder : lastChosenFolder();
    if (folder.empty()) {
        gchar* working = g_get_current_dir();
        folder = working;
        g_free(working);
    }
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
}

bool isReadOnly(const std::string& path) {
    struct stat info {};
    // Goes by the permission bits, not by what this user may do: 0444 is read-only even for root,
    // and a single write bit, as in 0644, is enough to pass. A failed stat counts as not
    // read-only.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

Outcome<std::vector<std::string>> showOpenChooser(const Options& options) {
    // Declared before the chooser so that it is destroyed after it; the response handler holds its
    // address.
    ModalLoop loop;
    WindowGuard chooser(newChooser(options, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open"));
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), TRUE);
    InitialName initial = splitInitialName(options.initialFileName);
    openInStartFolder(chooser.get(), initial);
    g_signal_connect(chooser.get(), "response", G_CALLBACK(ModalLoop::finishOnResponse), &loop);
    showInFront(chooser.get());
    if (loop.run() != GTK_RESPONSE_ACCEPT) {
        return {{}, canceled()};
    }
    Outcome<std::vector<std::string>> chosen;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser.get()));
    for (GSList* file = files; file != nullptr; file = file->next) {
        Outcome<std::string> path = utf8Path(static_cast<const gchar*>(file->data));
        // The first name that does not convert decides the failure. The loop still runs on, and
        // the empty paths it pushes for such names go when the list is cleared below, so the
        // caller gets all the files or none.
        if (!path.ok() && !chosen.failure) {
            chosen.failure = path.failure;
        }
        chosen.value.push_back(path.value);
    }
    // Frees the nodes and the names together; the paths have been copied by now.
    g_slist_free_full(files, g_free);
    if (chosen.failure) {
        chosen.value.clear();
    } else if (!chosen.value.empty()) {
        // The first file stands for the whole selection. A cancelled or failed choice leaves the
        // remembered folder alone.
        lastChosenFolder() = platform::folderPart(chosen.value.front());
    }
    return chosen;
}

Outcome<std::string> showSaveChooser(const Options& options) {
    ModalLoop loop;
    WindowGuard chooser(newChooser(options, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save"));
    InitialName initial = splitInitialName(options.initialFileName);
    openInStartFolder(chooser.get(), initial);
    if (!initial.name.empty()) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser.get()),
                                          drawableText(initial.name).c_str());
    }
    const std::string extension = defaultExtension(initial.name);
    // Overwriting is confirmed here rather than by the toolkit, so that the
    // question is about the name with its default extension added.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser.get()), FALSE);
    g_signal_connect(chooser.get(), "response", G_CALLBACK(ModalLoop::finishOnResponse), &loop);
    showInFront(chooser.get());

    while (loop.run() == GTK_RESPONSE_ACCEPT) {
        gchar* filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser.get()));
        if (filename == nullptr) {
            continue;
        }
        Outcome<std::string> typed = utf8Path(filename);
        g_free(filename);
        if (!typed.ok()) {
            return typed;
        }
        std::string path = withDefaultExtension(typed.value, extension);
        platform::FileQuery folder = platform::fileStatus(platform::folderPart(path));
        if (!folder.ok() || !folder.info.isDirectory) {
            tellUser(chooser.get(), "文件夹不存在：\n" + platform::folderPart(path));
            continue;
        }
        platform::FileQuery existing = platform::fileStatus(path);
        if (existing.ok()) {
            if (existing.info.isDirectory) {
                tellUser(chooser.get(), "这是一个文件夹：\n" + path);
                continue;
            }
            if (isReadOnly(path)) {
                tellUser(chooser.get(), "文件为只读，无法覆盖：\n" + path);
                continue;
            }
        }
        if (!outputCanBeWrittenAt(path)) {
            tellUser(chooser.get(), cannotCreateInFolderText(platform::folderPart(path)));
            continue;
        }
        if (existing.ok() && options.confirmOverwrite && !askToReplace(chooser.get(), path)) {
            continue;
        }
        lastChosenFolder() = platform::folderPart(path);
        return {path, std::nullopt};
    }
    return {"", canceled()};
}

}  // namespace folimo::dialog::gtk
