#pragma once

// A Blob that runs out of memory once `budget` bytes have moved through it
// (written or read), as a growing Blob does at its capacity: for the tests
// of code that must carry the failure out whole.

#include "core/OutOfMemory.h"
#include "io/Blob.h"

class ExhaustingBlob : public Blob {
public:
    explicit ExhaustingBlob(int32_t budget) : budget_(budget) {}
    int32_t write(const void* data, int32_t count) override {
        spend(count);
        return Blob::write(data, count);
    }
    int32_t read(void* data, int32_t count) override {
        spend(count);
        return Blob::read(data, count);
    }
    void setBudget(int32_t budget) { budget_ = budget; }

private:
    void spend(int32_t count) {
        if (count > budget_) throw OutOfMemory();
        budget_ -= count;
    }
    int32_t budget_;
};
