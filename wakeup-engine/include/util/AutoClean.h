// The rollback stack of every multi-step set-up: entries pushed after each
// step; commit dismisses them all, destroying the stack runs the clean-ups of
// the entries not dismissed, last pushed first.
#pragma once

#include <functional>
#include <vector>

namespace spWkx {

class AutoClean {
public:
    class Destroy_I {
    public:
        virtual void dismiss() {}
        virtual ~Destroy_I() {}
    };

    // Object kind: calls the function the referenced variable holds at
    // clean-up time with the object.
    template <class T>
    class Destroy : public Destroy_I {
    public:
        Destroy(T* obj, int (*&fn)(T*)) : obj_(obj), fn_(fn) {}
        void dismiss() override { dismissed_ = true; }
        ~Destroy() override
        {
            if (!dismissed_ && fn_)
                fn_(obj_);
            obj_ = nullptr;
        }

    private:
        bool dismissed_ = false;
        T* obj_;
        int (*&fn_)(T*);
    };

    // Call kind: a function or bound call without arguments, copied.
    class Destroy0 : public Destroy_I {
    public:
        explicit Destroy0(std::function<int()> fn) : fn_(std::move(fn)) {}
        void dismiss() override { dismissed_ = true; }
        ~Destroy0() override
        {
            if (!dismissed_ && fn_)
                fn_();
        }

    private:
        std::function<int()> fn_;
        bool dismissed_ = false;
    };

    AutoClean() = default;
    AutoClean(const AutoClean&) = delete;
    AutoClean& operator=(const AutoClean&) = delete;
    ~AutoClean()
    {
        while (!entries_.empty()) {
            Destroy_I* e = entries_.back();
            entries_.pop_back();
            delete e;
        }
    }

    void push(Destroy_I* entry) { entries_.push_back(entry); }
    void commit()
    {
        while (!entries_.empty()) {
            Destroy_I* e = entries_.back();
            entries_.pop_back();
            e->dismiss();
            delete e;
        }
    }

private:
    std::vector<Destroy_I*> entries_;
};

} // namespace spWkx
