#pragma once

namespace tavelin::test
{

/** Every operator new call of the process so far. Linking tavelin_alloccount replaces the global operator new
    and delete with counting versions, so give such tests an executable (test group) of their own. */
long allocationCount();

/** The operator new calls made by the calling thread so far. */
long threadAllocationCount();

/** While it lives, every operator new call of the thread that made it throws std::bad_alloc (the nothrow forms
    answer null), as a failed allocation would. */
class FailingAllocations
{
public:
    FailingAllocations();
    ~FailingAllocations();
    FailingAllocations (const FailingAllocations&) = delete;
    FailingAllocations& operator= (const FailingAllocations&) = delete;

private:
    bool before;
};

/** Counts the operator new calls made while it lives. */
class AllocationCount
{
public:
    AllocationCount() : start (allocationCount()) {}
    long operator()() const { return allocationCount() - start; }

private:
    long start;
};

} // namespace tavelin::test
