#pragma once
// Named calls: a behaviour's registered method called by name after a delay, once or
// repeatedly (Invoke, InvokeRepeating), until cancelled or its owner goes. The frame
// loop owns one and runs the due calls once a frame.
#include <memory>
#include <string>
#include <vector>

namespace engine {

class MonoBehaviour;

class InvokeScheduler {
public:
    InvokeScheduler();
    ~InvokeScheduler();

    // `period` > 0 repeats the call every `period` seconds after the first.
    void Add(MonoBehaviour* owner, const std::string& method, float delay, float period);
    // Cancels the owner's calls of `method`, or all of them when `method` is null.
    void Cancel(const MonoBehaviour* owner, const std::string* method);
    bool Has(const MonoBehaviour* owner, const std::string* method) const;
    // Makes the calls that are due.
    void Run();
    void Clear();

private:
    struct Invocation;
    std::vector<std::unique_ptr<Invocation>> invokes_;
};

}  // namespace engine
