/*
 * Builds a game package from a source folder: one zip per declared bundle, a manifest bundle,
 * resource maps, packed scripts, a version file and a checksum list. RunPack drives it all. The
 * declaration is read into Bundle records, CollectAssets fills them with files, and a chain of
 * checks follows, each run only if nothing was refused before. Problems go to one shared Refusal,
 * and no output is written while its count is above zero. The checksum list comes last because it
 * covers the files the earlier steps have put in place.
 */
#include "tools/pack/Packer.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/anim/AnimationClipData.h"
#include "engine/anim/AnimatorControllerData.h"
#include "engine/anim/ArmatureData.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetKinds.h"
#include "engine/archive/ZipArchive.h"
#include "src/utils/Utils.h"
#include "tools/scriptpack/ScriptPacker.h"

namespace fs = std::filesystem;

namespace tools {
namespace {
constexpr const char* kDeclaration = "bundles.txt";
// Name of the bundle that holds the manifest. It is written beside the others, so NameProblem
// keeps declared bundles from taking it.
constexpr const char* kManifestBundle = "StreamingAssets";
constexpr const char* kManifestEntry = "AssetBundleManifest.manifest";
// Every entry gets the same date (2000-01-01 00:00), so archives depend only on their contents.
constexpr zip_uint16_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
// Bundles beyond this count get a progress line each.
constexpr size_t kProgressBundles = 20;

// A file that goes into a bundle. An asset and its settings are two entries that share a name and
// are told apart by metadata.
struct Asset {
    std::string name;
    engine::AssetType kind;
    std::string entry;  // path inside the bundle
    fs::path file;
    bool metadata = false;  // the settings of the asset of that name and kind (".sprite")
};

struct Bundle {
    std::string name;
    std::string variant;
    // Line in bundles.txt, kept so that later checks can point at the declaration.
    int line = 0;
    std::vector<std::string> deps;
    std::vector<Asset> assets;             // in entry order, sprite settings included
    // Leaves settings entries out, since they share their asset's name. It holds indexes and not
    // pointers because the vector still grows while the map is filled.
    std::map<std::string, size_t> byName;  // asset name -> index in assets
};

// Prints each problem and counts it instead of stopping, so one run can report many. The count is
// what RunPack looks at between the checks.
class Refusal {
public:
    explicit Refusal(std::ostream& err) : err_(err) {}
    void operator()(const std::string& where, const std::string& what) {
        err_ << "pack: " << where << ": " << what << "\n";
        ++count_;
    }
    int count() const { return count_; }

private:
    std::ostream& err_;
    int count_ = 0;
};

// The casts matter: isspace is undefined for negative char values, which bytes above 127 can be.
// Text that is all blanks gives an empty string.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Returns the reason a bundle name is refused, or an empty string if it is fine. The name serves
// as a folder below bundles/ and as an output path, hence no absolute paths, empty parts or double
// dots, not even inside a word as in a..b.
std::string NameProblem(const std::string& name) {
    // The capitals would fail the character rule below anyway; testing this first gives the better
    // reason.
    if (name == kManifestBundle) return "the name StreamingAssets is the manifest's";
    // The test for an empty name must come first, as front and back need at least one character.
    if (name.empty() || name.front() == '/' || name.back() == '/' || name.find("..") != std::string::npos ||
        name.find("//") != std::string::npos)
        return "bundle name '" + name + "' is not a relative path";
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
              c == '_' || c == '-' || c == '.' || c == '/'))
            return "bundle name '" + name + "' may hold only lower-case letters, digits and _ - . /";
    return "";
}

// The variant is what follows the last dot, provided that dot is in the last part of the path:
// ui/main.hd gives hd, while v1.2/main gives nothing because its dot stands before the slash.
std::string VariantOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? name.substr(dot + 1)
                                                                                   : "";
}

// bundles.txt: one bundle per line in manifest order, "name" or "name: dep dep ...".
std::vector<Bundle> ReadDeclaration(const fs::path& file, Refusal& refuse) {
    std::vector<Bundle> bundles;
    std::string text;
    if (!ReadFileBytes(file, text)) {
        refuse(file.string(), "cannot be read");
        return bundles;
    }
    std::istringstream in(text);
    std::string raw;
    // Maps each accepted name to the line that first declared it, for the duplicate message and
    // for the dependency check at the end.
    std::map<std::string, int> declared;
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::string where = file.string() + ":" + std::to_string(line);
        // Cuts the line at the first # and trims it, which also removes the carriage return of a
        // Windows line ending. Without a # the whole line is kept.
        std::string s = Trim(raw.substr(0, raw.find('#')));
        if (s.empty()) continue;
        const size_t colon = s.find(':');
        Bundle b;
        // For the line "ui/main: common fonts" the name is ui/main and the dependencies are common
        // and fonts. Without a colon the whole line is the name.
        b.name = Trim(s.substr(0, colon));
        b.line = line;
        if (std::string problem = NameProblem(b.name); !problem.empty()) {
            refuse(where, problem);
            continue;
        }
        // Emplace leaves an existing entry alone, so the iterator gives the line of the first
        // declaration. The second one is refused and dropped.
        if (auto [it, fresh] = declared.emplace(b.name, line); !fresh) {
            refuse(where, "bundle " + b.name + " is declared twice (first on line " +
                              std::to_string(it->second) + ")");
            continue;
        }
        if (colon != std::string::npos) {
            std::istringstream deps(s.substr(colon + 1));
            for (std::string d; deps >> d;) b.deps.push_back(d);
        }
        b.variant = VariantOf(b.name);
        bundles.push_back(std::move(b));
    }
    // Done after the whole file is read, so that a bundle may depend on one declared further down.
    for (const Bundle& b : bundles)
        for (const std::string& d : b.deps)
            if (!declared.count(d))
                refuse(file.string() + ":" + std::to_string(b.line),
                       b.name + " depends on " + d + ", which is not declared");
    return bundles;
}

// Walks the dependencies depth first and refuses the first cycle it meets. A cycle exists exactly
// when the walk reaches a bundle that is still on the current path.
void FindCycles(const std::vector<Bundle>& bundles, const fs::path& file, Refusal& refuse) {
    std::map<std::string, const Bundle*> byName;
    for (const Bundle& b : bundles) byName[b.name] = &b;
    // A bundle not visited yet has no entry, and looking it up yields 0.
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    // Returns true once a cycle was reported. It is a std::function so that the lambda can call
    // itself by name.
    std::function<bool(const Bundle&)> visit = [&](const Bundle& b) {
        state[b.name] = 1;
        path.push_back(b.name);
        for (const std::string& d : b.deps) {
            auto it = byName.find(d);
            if (it == byName.end()) continue;
            if (state[d] == 1) {
                std::string cycle;
                // Starts at the repeated bundle, so what merely leads to the cycle is left out:
                // with a, b, c on the path and c depending on b, the message reads b -> c -> b.
                for (auto p = std::find(path.begin(), path.end(), d); p != path.end(); ++p)
                    cycle += *p + " -> ";
                refuse(file.string() + ":" + std::to_string(b.line), "dependency cycle: " + cycle + d);
                // The path and the states are left as they are, because every caller up the stack
                // returns at once too.
                return true;
            }
            // A bundle marked done was walked without finding a cycle, so one that many others
            // share is visited just once.
            if (state[d] == 0 && visit(*it->second)) return true;
        }
        path.pop_back();
        state[b.name] = 2;
        return false;
    };
    // Begins at each unvisited bundle, since the declaration may form several groups that are not
    // connected.
    for (const Bundle& b : bundles) {
        path.clear();
        if (state[b.name] == 0 && visit(b)) return;
    }
}

// Lists the regular files at any depth, sorted, because directory iteration has no fixed order and
// the output must not depend on it. A missing folder gives an empty list.
std::vector<fs::path> FilesBelow(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

// The generic form has forward slashes on every platform, as bundle names, zip entries and the
// checksum list need.
std::string Rel(const fs::path& p, const fs::path& base) {
    return fs::relative(p, base).generic_string();
}

// Gives every file below bundles/ to the declared bundle whose folder holds it most closely.
void CollectAssets(std::vector<Bundle>& bundles, const fs::path& root, Refusal& refuse) {
    const fs::path folder = root / "bundles";
    // Points into the vector, which must therefore not grow or shrink while this map is in use.
    std::map<std::string, Bundle*> byName;
    for (Bundle& b : bundles) {
        byName[b.name] = &b;
        std::error_code ec;
        if (!fs::is_directory(folder / b.name, ec))
            refuse((root / kDeclaration).string() + ":" + std::to_string(b.line),
                   "bundle " + b.name + " has no folder " + (fs::path("bundles") / b.name).string());
    }
    for (const fs::path& file : FilesBelow(folder)) {
        const std::string rel = Rel(file, folder);
        Bundle* owner = nullptr;
        // Drops one path part at a time, so the deepest declared folder wins: for
        // ui/hud/icons/a.png it tries ui/hud/icons, then ui/hud, then ui. A bundle nested in
        // another thus keeps its own files, and a file directly in bundles/ finds no owner.
        for (std::string dir = rel; !owner;) {
            const size_t slash = dir.rfind('/');
            if (slash == std::string::npos) break;
            dir.resize(slash);
            if (auto it = byName.find(dir); it != byName.end()) owner = it->second;
        }
        if (!owner) {
            refuse(file.string(), "belongs to no declared bundle");
            continue;
        }
        // Cuts off the bundle's name and the slash after it: ui/hud/a.png owned by ui becomes
        // hud/a.png.
        const std::string entry = rel.substr(owner->name.size() + 1);
        if (!engine::ZipArchive::SafeEntryName(entry)) {
            refuse(file.string(), "asset names may not hold \"..\" or backslashes");
            continue;
        }
        engine::AssetEntry a = engine::ClassifyEntry(entry);
        // Entries of these kinds are produced by the packer itself, so one in the source folder is
        // refused.
        if (!a.metadata && engine::KindInfo(a.kind).map == engine::ResourceMapKind::Written) {
            refuse(file.string(),
                   std::string(engine::KindInfo(a.kind).className) + " entries are written by the packer");
            continue;
        }
        Asset asset{a.name, a.kind, entry, file, a.metadata};
        if (!a.metadata) {
            // The current size is the index the asset gets when it is appended below, so nothing
            // may be added to the vector in between. For a duplicate the map keeps the first asset
            // and the new file is left out.
            if (auto [it, fresh] = owner->byName.emplace(a.name, owner->assets.size()); !fresh) {
                refuse(file.string(), "two assets named " + a.name + " in bundle " + owner->name + " (also " +
                                          owner->assets[it->second].file.string() + ")");
                continue;
            }
        }
        owner->assets.push_back(std::move(asset));
    }
}

int LineOf(const std::string& text, size_t offset) {
    return 1 + static_cast<int>(std::count(
                   text.begin(), text.begin() + static_cast<long>(std::min(offset, text.size())), '\n'));
}

// Gathers the string under every "asset" key, at any depth of objects and arrays. Repeats are
// kept, so a bad reference used twice is reported twice.
void CollectReferences(const nlohmann::json& v, std::vector<std::string>& out) {
    if (v.is_object()) {
        if (auto it = v.find("asset"); it != v.end() && it->is_string())
            out.push_back(it->get<std::string>());
        for (const auto& [k, e] : v.items()) CollectReferences(e, out);
    } else if (v.is_array()) {
        for (const auto& e : v) CollectReferences(e, out);
    }
}

// Templates must be JSON, and what they reference must exist in a bundle they can reach.
void CheckTemplates(const std::vector<Bundle>& bundles, Refusal& refuse) {
    std::map<std::string, const Bundle*> byName;
    for (const Bundle& b : bundles) byName[b.name] = &b;
    std::vector<std::string> names;
    // Dependencies in the form the manifest writer takes.
    std::map<std::string, std::vector<std::string>> deps;
    for (const Bundle& b : bundles) {
        names.push_back(b.name);
        deps[b.name] = b.deps;
    }
    // Writes the manifest in memory and parses it back, so that what a bundle can reach is
    // answered by the manifest's own class and not by a second walk coded here. Variants play no
    // part in this and stay empty.
    auto manifest =
        engine::AssetBundleManifest::Parse(engine::AssetBundleManifest::Write(names, deps, {}), nullptr);
    for (const Bundle& b : bundles) {
        std::vector<std::string> reach =
            manifest ? manifest->GetAllDependencies(b.name) : std::vector<std::string>{};
        // A template may use assets of its own bundle without declaring a dependency.
        reach.push_back(b.name);
        for (const Asset& a : b.assets) {
            if (a.kind != engine::AssetType::GameObject) continue;
            std::string text;
            if (!ReadFileBytes(a.file, text)) {
                refuse(a.file.string(), "cannot be read");
                continue;
            }
            nlohmann::json doc;
            try {
                doc = nlohmann::json::parse(text);
            } catch (const nlohmann::json::parse_error& e) {
                refuse(a.file.string() + ":" + std::to_string(LineOf(text, e.byte)), "not valid JSON");
                continue;
            }
            std::vector<std::string> refs;
            CollectReferences(doc, refs);
            for (const std::string& ref : refs) {
                // The parsed document has no positions, so the line is found by searching the text
                // for the quoted reference. That gives its first occurrence, or the last line if
                // the JSON spells the string with escapes.
                const std::string where =
                    a.file.string() + ":" + std::to_string(LineOf(text, text.find("\"" + ref + "\"")));
                // A reference has the form bundle:asset, split at the first colon. Without a colon
                // the target is the end iterator, so it is refused as missing before the name is
                // cut.
                const size_t colon = ref.find(':');
                auto target = colon == std::string::npos ? byName.end() : byName.find(ref.substr(0, colon));
                if (target == byName.end() || !target->second->byName.count(ref.substr(colon + 1))) {
                    refuse(where, "asset " + ref + " is referenced but missing");
                } else if (std::find(reach.begin(), reach.end(), target->first) == reach.end()) {
                    refuse(where, "asset " + ref + " is in bundle " + target->first + ", which " + b.name +
                                      " does not depend on");
                }
            }
        }
    }
}

// Every asset must load: each goes through its kind's decoder, and settings entries through
// the decoder of the kind they set up, over the asset they belong to.
void CheckAssets(const std::vector<Bundle>& bundles, Refusal& refuse) {
    for (const Bundle& b : bundles) {
        // Settings of this bundle by asset name and by the kind they set up, so the loop below can
        // find the ones that belong to each decoded asset.
        std::map<std::pair<std::string, engine::AssetType>, const Asset*> settings;
        for (const Asset& a : b.assets)
            if (a.metadata) settings[{a.name, a.kind}] = &a;
        for (const Asset& a : b.assets) {
            // Settings are tried together with their asset further down, and kinds without a
            // decoder have nothing to test.
            if (a.metadata || !engine::KindInfo(a.kind).decode) continue;
            std::string text;
            if (!ReadFileBytes(a.file, text)) {
                refuse(a.file.string(), "cannot be read");
                continue;
            }
            std::string error;
            auto asset = engine::DecodeAsset(
                a.kind, {a.name, std::vector<uint8_t>(text.begin(), text.end()), nullptr, {}}, &error);
            // Without the decoded asset its settings cannot be tried either, so they are skipped
            // with it.
            if (!asset) {
                refuse(a.file.string(), error);
                continue;
            }
            // Goes through the kinds made from this asset's kind and decodes those that have
            // settings here.
            for (const engine::AssetKind& k : engine::AssetKinds()) {
                auto it = settings.find({a.name, k.type});
                if (k.madeFrom != a.kind || it == settings.end()) continue;
                std::string s;
                if (!ReadFileBytes(it->second->file, s)) {
                    refuse(it->second->file.string(), "cannot be read");
                    continue;
                }
                // Carries no bytes of its own: the decoder gets the asset decoded above and the
                // settings text. The pointer is borrowed, so that asset must live until the call
                // returns.
                engine::AssetSource made{a.name, {}, asset.get(), s};
                if (!engine::DecodeAsset(k.type, std::move(made), &error))
                    refuse(it->second->file.string(), error);
            }
        }
    }
}

// Animation clips, animator controllers and armatures (".armature" text assets) must be
// playable: the client would only warn and play nothing.
void CheckAnimationData(const std::vector<Bundle>& bundles, Refusal& refuse) {
    for (const Bundle& b : bundles)
        for (const Asset& a : b.assets) {
            // Armatures are known by their file extension, as their kind alone does not tell them
            // from other text assets.
            const bool armature = a.file.extension() == ".armature";
            if (a.kind != engine::AssetType::AnimationClip && a.kind != engine::AssetType::AnimatorController &&
                !armature)
                continue;
            std::string text, error;
            if (!ReadFileBytes(a.file, text)) {
                refuse(a.file.string(), "cannot be read");
                continue;
            }
            const bool ok = armature ? engine::ArmatureData::Parse(text, &error) != nullptr
                            : a.kind == engine::AssetType::AnimationClip
                                ? engine::AnimationClipData::Parse(text, &error) != nullptr
                                : engine::AnimatorControllerData::Parse(text, &error) != nullptr;
            if (!ok)
                refuse(a.file.string(), std::string(armature                                          ? "not an armature: "
                                                    : a.kind == engine::AssetType::AnimationClip ? "not an animation clip: "
                                                                                                 : "not an animator controller: ") +
                                            error);
        }
}

// Writes a whole archive in place of any old one. On failure it returns false with a message and
// discards the archive handle, so callers have nothing to release.
bool WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
              std::string& error) {
    std::error_code ec;
    // Bundle names may contain slashes, so the folder may not exist yet. The error code is not
    // looked at because opening the archive would then fail and be reported.
    fs::create_directories(path.parent_path(), ec);
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        error = "cannot create " + path.string();
        return false;
    }
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the bytes with the caller, and libzip neither copies nor
        // frees them. It reads them in zip_close, so the entries must stay unchanged until then.
        zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A successful add hands the source over to the archive; after a failed one it still
            // belongs to this function and must be freed.
            if (src) zip_source_free(src);
            // The message has to be built before the discard, which frees the archive it is read
            // from.
            error = "cannot add " + name + " to " + path.string() + ": " + zip_strerror(z);
            zip_discard(z);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // Replaces the current time, which would make archives of equal contents differ.
        zip_file_set_dostime(z, i, kDosTime, kDosDate, 0);
        zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 9);
    }
    // Compressing and writing happen here, so a full disk shows up at this point. A failed close
    // leaves the archive open, hence the discard.
    if (zip_close(z) != 0) {
        error = "cannot write " + path.string() + ": " + zip_strerror(z);
        zip_discard(z);
        return false;
    }
    return true;
}

// Makes a tab-separated table under a header line. Each row must have the four columns in the
// header's order.
std::string MapTable(const std::vector<std::vector<std::string>>& rows) {
    std::string out = "key\tpath\tbundle\tasset\n";
    for (const auto& r : rows) out += r[0] + "\t" + r[1] + "\t" + r[2] + "\t" + r[3] + "\n";
    return out;
}

// With at most 9 digits the value stays below one billion and fits a signed 32-bit integer. Signs,
// blanks and an empty text are refused.
bool IsNumber(const std::string& s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

// Platforms without a name of their own here share the Windows list, and linux is one of them.
std::string FileListName(const std::string& platform) {
    if (platform == "android") return "android_files.txt";
    if (platform == "ios") return "ios_files.txt";
    if (platform == "osx") return "osx_files.txt";
    return "windows_files.txt";
}

// Options and folders may come in any order, and a repeated option overwrites the earlier value.
// The folders are stored only after all checks have passed.
bool ParsePackArgs(const std::vector<std::string>& args, PackOptions& options, std::string& error) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--version" || a == "--platform") {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            (a == "--version" ? options.version : options.platform) = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            // An argument with a single dash does not get here and counts as a folder.
            error = "unknown option " + a;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    static const std::set<std::string> platforms = {"android", "ios", "windows", "osx", "linux"};
    if (positional.size() != 2) {
        error = "give the source folder and the output folder";
        return false;
    }
    if (!IsNumber(options.version)) {
        error = "--version must be a decimal number (the resource version)";
        return false;
    }
    if (!platforms.count(options.platform)) {
        error = "unknown platform " + options.platform;
        return false;
    }
    options.source = positional[0];
    options.output = positional[1];
    return true;
}

// Returns 0 on success and 1 on failure. Problems found by the checks leave the output untouched;
// a failure after them returns without removing what was already written.
int RunPack(const PackOptions& options, std::ostream& out, std::ostream& err) {
    const fs::path source = options.source, output = options.output;
    const fs::path streaming = output / "StreamingAssets";
    Refusal refuse(err);
    std::vector<Bundle> bundles = ReadDeclaration(source / kDeclaration, refuse);
    // Each check builds on the ones before it: the template check, for instance, needs the asset
    // names that CollectAssets filled in.
    if (!refuse.count()) FindCycles(bundles, source / kDeclaration, refuse);
    if (!refuse.count()) CollectAssets(bundles, source, refuse);
    if (!refuse.count()) CheckTemplates(bundles, refuse);
    // The animation checks first: their reasons name the curve, state or bone at fault.
    if (!refuse.count()) CheckAnimationData(bundles, refuse);
    if (!refuse.count()) CheckAssets(bundles, refuse);
    if (refuse.count()) {
        err << "pack: " << refuse.count() << " problem(s); nothing written\n";
        return 1;
    }

    std::error_code ec;
    fs::create_directories(streaming, ec);
    // The package's fixed files (scenes, data tables) come first; generated files win over them.
    if (fs::is_directory(source / "package", ec)) {
        // Goes to the output folder itself, not to StreamingAssets. Existing files are
        // overwritten, so the package can be built again into the same folder.
        fs::copy(source / "package", output,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec) {
            err << "pack: cannot copy " << (source / "package").string() << ": " << ec.message() << "\n";
            return 1;
        }
    }

    std::string error;
    std::vector<std::vector<std::string>> sprites, templates, objects;
    // Keys already used, one set per table: 0 sprites, 1 templates, 2 everything else. A sprite
    // and a template may therefore share a name.
    std::set<std::string> keys[3];
    size_t assetCount = 0;
    for (size_t i = 0; i < bundles.size(); ++i) {
        const Bundle& b = bundles[i];
        std::vector<std::pair<std::string, std::string>> entries;
        for (const Asset& a : b.assets) {
            std::string bytes;
            if (!ReadFileBytes(a.file, bytes)) {
                err << "pack: " << a.file.string() << ": cannot be read\n";
                return 1;
            }
            entries.emplace_back(a.entry, std::move(bytes));
            // Settings are packed into the bundle but get no map row and do not count as assets.
            if (a.metadata) continue;
            ++assetCount;
            const engine::ResourceMapKind kind = engine::KindInfo(a.kind).map;
            const int map = kind == engine::ResourceMapKind::Sprite     ? 0
                            : kind == engine::ResourceMapKind::Template ? 1
                                                                        : 2;
            auto& rows = map == 0 ? sprites : map == 1 ? templates : objects;
            // The first bundle in manifest order keeps a key that several bundles use.
            if (keys[map].insert(a.name).second)
                rows.push_back({a.name, "bundles/" + b.name + "/" + a.entry, b.name, a.name});
        }
        // Sorts by entry name, so the order inside the archive follows from the names alone.
        std::sort(entries.begin(), entries.end());
        if (!WriteZip(streaming / b.name, entries, error)) {
            err << "pack: " << error << "\n";
            return 1;
        }
        if (bundles.size() > kProgressBundles)
            out << "pack: bundle " << i + 1 << " of " << bundles.size() << ": " << b.name << "\n"
                << std::flush;
    }

    std::vector<std::string> names;
    std::map<std::string, std::vector<std::string>> deps;
    std::map<std::string, std::string> variants;
    // Names keep the order of the declaration, which the manifest is to have as well.
    for (const Bundle& b : bundles) {
        names.push_back(b.name);
        deps[b.name] = b.deps;
        variants[b.name] = b.variant;
    }
    if (!WriteZip(streaming / kManifestBundle,
                  {{kManifestEntry, engine::AssetBundleManifest::Write(names, deps, variants)}}, error)) {
        err << "pack: " << error << "\n";
        return 1;
    }
    const fs::path data = streaming / "Data";
    if (!WriteFileBytes(data / "resmap_sprite.txt", MapTable(sprites)) ||
        !WriteFileBytes(data / "resmap_prefab.txt", MapTable(templates)) ||
        !WriteFileBytes(data / "resmap_object.txt", MapTable(objects))) {
        err << "pack: cannot write the resource maps in " << data.string() << "\n";
        return 1;
    }

    // Stays 0 when there is no lua folder, and the summary then says so. A negative result from
    // PackScripts means it failed and filled in error.
    long scripts = 0;
    if (fs::is_directory(source / "lua", ec)) {
        scripts = PackScripts(source / "lua", streaming / "Lua", error, [&](size_t n, size_t total) {
            // Small packs stay quiet; from 200 scripts on, every hundredth one gets a line.
            if (total >= 200 && n % 100 == 0)
                out << "pack: script " << n << " of " << total << "\n" << std::flush;
        });
        if (scripts < 0) {
            err << "pack: " << error << "\n";
            return 1;
        }
    }
    // Must be written before the list below, so that the list includes it.
    if (!WriteFileBytes(streaming / "resver.txt", "RESOURCE_VERSION=" + options.version + "\n")) {
        err << "pack: cannot write " << (streaming / "resver.txt").string() << "\n";
        return 1;
    }

    // The resource update's list: every installed file but the list itself, sorted.
    const std::string listName = FileListName(options.platform);
    std::string list;
    // Lists what is in the folder now, so files that came with package/StreamingAssets are covered
    // too.
    for (const fs::path& file : FilesBelow(streaming)) {
        const std::string rel = Rel(file, streaming);
        // The list cannot hold its own checksum, and one from an earlier run may still be there.
        if (rel == listName) continue;
        std::string bytes;
        if (!ReadFileBytes(file, bytes)) {
            err << "pack: " << file.string() << ": cannot be read\n";
            return 1;
        }
        // One line per file: path, MD5 and size in bytes. For version 7, resver.txt has 17 bytes
        // up to the equals sign, one digit and a newline, so its size is 19.
        list += rel + "|" + game::Utils::md5(bytes) + "|" + std::to_string(bytes.size()) + "\n";
    }
    if (!WriteFileBytes(streaming / listName, list)) {
        err << "pack: cannot write " << (streaming / listName).string() << "\n";
        return 1;
    }
    out << "pack: " << bundles.size() << " bundles, " << assetCount << " assets, " << scripts
        << " scripts, version " << options.version << " into " << output.string() << "\n";
    return 0;
}

}  // namespace tools
