#include <sched.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "platform/usable_cpus.h"

namespace folimo::platform {

namespace {

std::string firstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The smallest quota on the way from `group` up to the root of the
// hierarchy mounted at `mount`: the nearest limit is not always the tightest.
// `quotaAt` reads one folder's quota as cpu.max's text.
template <typename QuotaAt>
unsigned tightestQuota(const std::string& mount, std::string group, QuotaAt quotaAt) {
    unsigned limit = 0;
    for (;;) {
        const unsigned cpus = cpusOfQuota(quotaAt(mount + group).c_str());
        if (cpus != 0) {
            limit = limit == 0 ? cpus : std::min(limit, cpus);
        }
        if (group.empty() || group == "/") {
            return limit;
        }
        const std::size_t slash = group.find_last_of('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
}

// A control group's CPU quota (cgroup v2's cpu.max, or v1's CFS quota and
// period), as systemd and container runtimes mount them; 0 when there is none.
unsigned quotaCpus() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    unsigned limit = 0;
    auto tighten = [&limit](unsigned cpus) {
        if (cpus != 0) {
            limit = limit == 0 ? cpus : std::min(limit, cpus);
        }
    };
    while (std::getline(groups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string group = line.substr(second + 1);
        if (controllers == ",,") {
            tighten(tightestQuota("/sys/fs/cgroup", group,
                                  [](const std::string& at) { return firstLine(at + "/cpu.max"); }));
        } else if (controllers.find(",cpu,") != std::string::npos) {
            for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                tighten(tightestQuota(mount, group, [](const std::string& at) {
                    return firstLine(at + "/cpu.cfs_quota_us") + " " + firstLine(at + "/cpu.cfs_period_us");
                }));
            }
        }
    }
    return limit;
}

}  // namespace

unsigned usableCpus() {
    unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        cpus = std::min(cpus, static_cast<unsigned>(std::max(1, CPU_COUNT(&set))));
    }
    if (const unsigned quota = quotaCpus(); quota != 0) {
        cpus = std::min(cpus, quota);
    }
    return cpus;
}

}  // namespace folimo::platform
