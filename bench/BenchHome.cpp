// The benchmarks' games keep their save and config folders in a temporary
// home, removed at exit: their names ("Objects", "Empty"...) could be those of
// a real game whose saves live in the user's folders.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct BenchHome {
    std::string root;
    pid_t owner = 0;

    BenchHome() {
        char made[] = "/tmp/larkspire-benchhome-XXXXXX";
        if (mkdtemp(made) == nullptr) return;
        root = made;
        owner = getpid();
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    }
    ~BenchHome() {
        if (root.empty() || getpid() != owner) return;  // a forked child ending is not this run ending
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

const BenchHome home;

}  // namespace
