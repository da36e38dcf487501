/**
 * @file EngineModule.cpp
 * @brief maxmin._engine: the packed engine for numpy arrays.
 *
 * The functions take a 2-D numpy array of integers or booleans (any strides), check every value
 * against 0..s-1 and hand the values row by row to the packed engine's loader, so the only copy
 * of the data is the packed matrix and its transpose. Each computation runs on a worker thread
 * without the GIL; the calling thread waits in short slices and checks for signals, and a signal
 * handler that raises (Ctrl-C) sets the run's stop flag, waits for the engine to stop at its next
 * safe point and lets the exception through. Argument errors raise ValueError with the programs'
 * wording; the Python layer (maxmin/_core.py) converts DataFrames and float arrays before. The
 * error of a factorization is the best round's exact integer error; the other figures are the
 * scorer's (score), computed when asked for.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/DiscreteMatrixValueSource.h"
#include "app/PackedFactorizationEngine.h"
#include "app/PackedMemoryEstimator.h"
#include "engine/thorough/FactorCountSweep.h"
#include "frontend/SweepTable.h"
#include "input/DataValueSink.h"
#include "platform/ThreadCountChooser.h"
#include "run/FactorizerSettings.h"
#include "run/InputLimitChecker.h"
#include "run/MemoryBound.h"
#include "run/MemoryEstimate.h"
#include "run/ProblemShape.h"
#include "run/RunControl.h"
#include "run/SearchModeOptions.h"
#include "score/FactorizationScore.h"
#include "score/FactorizationScorer.h"

namespace py = pybind11;

namespace {

/// Values handed to the engine per row segment.
constexpr int64_t kValuesPerSegment = 4096;

/// A checked 2-D view of a numpy array of integers or booleans.
struct DataView {
  // A counted reference, not a copy: the numpy buffer stays alive as long as the view, and each
  // later pass reads the cells from it again.
  py::array array;
  int32_t numRows = 0;
  int32_t numCols = 0;
  int32_t numScaleValues = 2;  ///< s
};

/// Calls chunk(row, firstColumn, values, count) for runs of at most kValuesPerSegment cells of one
/// row, in row-major order, the values widened to int64 from the array's own element type (read
/// through its strides; unsigned values past the int64 range read as its largest value); chunk
/// returns false to stop. Returns false when stopped.
template <typename Chunk>
bool ForEachChunk(const py::array& array, Chunk&& chunk) {
  // Callers must have checked that the array is 2-D, since two shape and stride entries are read
  // below. Kind and item size together pick the C++ element type at the end of the function;
  // floats, strings and objects are refused here.
  const char kind = array.dtype().kind();
  const auto size = array.itemsize();
  if (kind != 'b' && kind != 'i' && kind != 'u') {
    throw py::type_error("the data must be an array of integers or booleans, not of dtype " +
                         py::str(array.dtype()).cast<std::string>());
  }
  // The cells are read as native integers with no byte swapping, so an array in the other byte
  // order would yield wrong values without any error.
  if (!array.dtype().attr("isnative").cast<bool>()) {
    throw py::type_error("the data must be in the machine's byte order, not of dtype " +
                         py::str(array.dtype()).cast<std::string>());
  }
  const py::buffer_info info = array.request();
  const auto* base = static_cast<const char*>(info.ptr);
  const int64_t n = info.shape[0], m = info.shape[1];
  const int64_t rowStride = info.strides[0], colStride = info.strides[1];
  // One buffer serves every chunk, so the values a callback receives last only until it returns.
  // It holds at least one element, even for an array without columns.
  std::vector<int64_t> values(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(m, 1), kValuesPerSegment)));
  // The tag only carries the element type; its value is unused. Each call at the end of the
  // function instantiates the loop for one type.
  auto loop = [&](auto tag) {
    using T = decltype(tag);
    // Direct reads need the cells of a row side by side and every row start aligned for T. An
    // int32 array viewed with every second column has a column stride of 8 instead of 4 and takes
    // the memcpy path, as does a misaligned buffer.
    const bool packedAndAligned = colStride == static_cast<int64_t>(sizeof(T)) &&
                                  reinterpret_cast<uintptr_t>(base) % alignof(T) == 0 && rowStride % alignof(T) == 0;
    for (int64_t i = 0; i < n; ++i) {
      // Strides are signed byte counts: in an array flipped upside down rowStride is negative, and
      // the rows are walked backwards from the base pointer.
      const char* row = base + i * rowStride;
      for (int64_t first = 0; first < m; first += kValuesPerSegment) {
        const int64_t count = std::min<int64_t>(kValuesPerSegment, m - first);
        if (packedAndAligned) {
          const T* cells = reinterpret_cast<const T*>(row) + first;
          for (int64_t j = 0; j < count; ++j) values[static_cast<size_t>(j)] = static_cast<int64_t>(cells[j]);
        } else {
          for (int64_t j = 0; j < count; ++j) {
            T cell;
            // Copying the bytes is defined for any address, while dereferencing a misaligned T
            // pointer is not.
            std::memcpy(&cell, row + (first + j) * colStride, sizeof(T));
            values[static_cast<size_t>(j)] = static_cast<int64_t>(cell);
          }
        }
        // A uint64 value of 2^63 or more turns negative in the cast. Left so, the largest one
        // would read as -1 and could pass for a missing cell; as the int64 maximum it fails the
        // range check as too large.
        if constexpr (std::is_same_v<T, uint64_t>) {
          for (int64_t j = 0; j < count; ++j) {
            if (values[static_cast<size_t>(j)] < 0) values[static_cast<size_t>(j)] = std::numeric_limits<int64_t>::max();
          }
        }
        if (!chunk(i, first, values.data(), count)) return false;
      }
    }
    return true;
  };
  // numpy stores a boolean in one byte, so booleans share the uint8 loop.
  if (kind == 'b' || (kind == 'u' && size == 1)) return loop(uint8_t{});
  if (kind == 'i' && size == 1) return loop(int8_t{});
  if (kind == 'i' && size == 2) return loop(int16_t{});
  if (kind == 'i' && size == 4) return loop(int32_t{});
  if (kind == 'i' && size == 8) return loop(int64_t{});
  if (kind == 'u' && size == 2) return loop(uint16_t{});
  if (kind == 'u' && size == 4) return loop(uint32_t{});
  if (kind == 'u' && size == 8) return loop(uint64_t{});
  throw py::type_error("the data must be an array of integers or booleans, not of dtype " +
                       py::str(array.dtype()).cast<std::string>());
}

// Both numbers count from 0, as numpy indices do.
std::string Position(int64_t row, int64_t column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

/// Checks shape, element type and values; s is `levels`, or the largest value + 1 (at least 2).
/// With `missing`, -1 marks a cell never observed (the Python layer's NaN or masked cell) and is
/// delivered as DataValueSink::kMissingValue; without, it is refused like any value below 0.
DataView CheckData(const py::array& array, std::optional<int64_t> levels, const char* what = "data", bool missing = false) {
  if (array.ndim() != 2) {
    throw py::value_error(std::string("the ") + what + " must be a 2-D array, not one of " + std::to_string(array.ndim()) +
                          " dimensions");
  }
  const int64_t n = array.shape(0), m = array.shape(1);
  // These bounds make the narrowing of both dimensions to int32 at the end of the function
  // lossless.
  if (n > InputLimitChecker::kMaxInt32 || m > InputLimitChecker::kMaxInt32) {
    throw py::value_error(std::string("the ") + what + " has " + std::to_string(n) + " × " + std::to_string(m) +
                          " cells; rows and columns must stay below 2147483648");
  }
  if (levels && (*levels < 2 || *levels > InputLimitChecker::kMaxInt32)) {
    throw py::value_error("invalid number of levels '" + std::to_string(*levels) + "' (an integer from 2 to 2147483647)");
  }
  // Without given levels the largest accepted value is one below kMaxInt32, so that largest + 1,
  // which becomes s, still fits an int32.
  const int64_t limit = levels ? *levels : InputLimitChecker::kMaxInt32;
  // Starting at 1 gives s = 2 for an array that is empty or all zero.
  int64_t largest = 1;
  std::string failure;
  // The result of the walk is ignored because a non-empty failure text already tells that it was
  // stopped. The exception is thrown after the walk, from that text.
  ForEachChunk(array, [&](int64_t i, int64_t first, const int64_t* values, int64_t count) {
    // The usual case needs only the chunk's smallest and largest value. Starting both at 0 is
    // harmless, since 0 is in range for every s. An accepted missing mark is kept out of low and
    // can't raise high.
    int64_t low = 0, high = 0;
    for (int64_t j = 0; j < count; ++j) {
      if (!(missing && values[j] == DataValueSink::kMissingValue)) low = std::min(low, values[j]);
      high = std::max(high, values[j]);
    }
    if (low < 0 || high >= limit) {
      const auto outside = [limit, missing](int64_t v) { return (v < 0 && !(missing && v == DataValueSink::kMissingValue)) || v >= limit; };
      // The search runs only after the chunk has failed, so it finds a cell. It gives the first
      // one in row-major order, as earlier chunks passed; index 3 in the chunk that starts at
      // column 4096 is reported as column 4099.
      const int64_t j = std::find_if(values, values + count, outside) - values;
      failure = "value " + std::to_string(values[j]) + " at " + Position(i, first + j) + " is outside 0.." +
                std::to_string(limit - 1);
      return false;
    }
    largest = std::max(largest, high);
    return true;
  });
  if (!failure.empty()) throw py::value_error(std::string(what) + ": " + failure);
  DataView view;
  view.array = array;
  view.numRows = static_cast<int32_t>(n);
  view.numCols = static_cast<int32_t>(m);
  // With values up to 4 and no levels given, s is 5. Given levels win even when the data doesn't
  // reach the top one.
  view.numScaleValues = static_cast<int32_t>(levels ? *levels : largest + 1);
  return view;
}

/// Hands the checked values to a sink, row segments of at most kValuesPerSegment values.
bool DeliverValues(const DataView& view, DataValueSink* sink) {
  // The view must come from CheckData: its range check is what makes the narrowing to int32 below
  // lossless, the missing mark included.
  std::vector<int32_t> segment(static_cast<size_t>(kValuesPerSegment));
  ForEachChunk(view.array, [&](int64_t i, int64_t first, const int64_t* values, int64_t count) {
    for (int64_t j = 0; j < count; ++j) segment[static_cast<size_t>(j)] = static_cast<int32_t>(values[j]);
    // The segment is overwritten by the next chunk, so the sink has to take the values before it
    // returns.
    sink->AcceptRowSegment(i, first, segment.data(), count);
    return true;
  });
  return true;
}

/// Runs `work` on a worker thread without the GIL; the calling thread checks for signals every
/// 20 ms. When a handler raises, `stop` is set, the worker is awaited and the exception raised.
void RunInterruptibly(const std::function<void()>& work, std::atomic<int>* stop) {
  // The work runs without the GIL and so must not touch Python objects; callers have it fill C++
  // variables and convert those afterwards. The state below is shared with the worker by
  // reference, which is why no path may leave before the join.
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  std::exception_ptr failure;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::thread worker([&] {
      // An exception leaving a thread's function would terminate the process, so it is kept here
      // and rethrown on the calling thread after the join.
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      // The flag changes under the mutex, so the waiting thread can't miss the change between
      // testing it and going to sleep.
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      doneChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) {
      if (doneChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) break;
      // Getting the GIL may take long while other Python threads run. With the mutex free
      // meanwhile, the worker can report that it is done without waiting for it.
      lock.unlock();
      {
        py::gil_scoped_acquire acquire;
        // Once a handler has raised, its exception stays pending in this thread until
        // error_already_set picks it up below. Signals aren't checked again, so that no further
        // handler runs on top of it; the loop merely waits for the worker.
        if (!interrupted && PyErr_CheckSignals() != 0) {
          interrupted = true;
          stop->store(1);
        }
      }
      lock.lock();
    }
    lock.unlock();
    // The join is inside the scope that released the GIL, so other Python threads run on while
    // this one waits.
    worker.join();
  }
  // The handler's exception takes precedence over one from the worker, which is then dropped.
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
}

/// A packed engine loaded with a checked array, its round lines discarded.
struct LoadedEngine {
  // A stream without a buffer drops whatever is written to it. It is declared before the engine,
  // which keeps its address from construction on: members are built in this order and destroyed in
  // reverse, so the stream outlives the engine.
  std::ostream discard{nullptr};
  PackedFactorizationEngine engine{&discard};
  ProblemShape shape;
  FactorizerSettings settings;
};

// An unsuitable environment becomes a RuntimeError and a problem beyond the limits a ValueError.
// The engine's own limits are tested only if the general ones hold, so the message describes the
// first check that failed.
void CheckProblem(const PackedFactorizationEngine& engine, const ProblemShape& shape) {
  std::string message;
  if (!engine.CheckEnvironment(&message)) throw std::runtime_error(message);
  if (!InputLimitChecker::CheckProblem("", shape.numRows, shape.numCols, shape.numScaleValues, shape.numFactors,
                                       engine.GetErrorSumBound(), &message) ||
      !engine.CheckLimits(shape, &message)) {
    // An array has no file name, so a leading mention of a data file is cut off. rfind with
    // position 0 matches at the start only, which leaves the same words further on alone.
    const std::string prefix = "data file '': ";
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    throw py::value_error(message);
  }
}

/// k must lie in 0..n; checked here in 64 bits, before it is narrowed for the engine's checks.
int32_t CheckFactorCount(int64_t k, int32_t numRows) {
  // numRows is an int32, so a k that passes fits one too and the cast below is exact.
  if (k < 0 || k > numRows) {
    throw py::value_error("the number of factors k is " + std::to_string(k) +
                          "; it must lie between 0 and the number of data rows n = " + std::to_string(numRows));
  }
  return static_cast<int32_t>(k);
}

/// Checks the problem and the run's memory estimate (PackedMemoryEstimator, against the machine's
/// or the cgroup's memory, as the programs do), then loads the values.
void Load(LoadedEngine* loaded, const DataView& view, int64_t numFactors, int32_t numThreads, int64_t estimatedFactors,
          bool missing) {
  // The settings must be complete before this call: the memory plan and the engine both read them
  // here. The order of the steps matters as well, since shape and memory are checked before the
  // engine is given any values.
  loaded->shape.numRows = view.numRows;
  loaded->shape.numCols = view.numCols;
  loaded->shape.numScaleValues = view.numScaleValues;
  loaded->shape.numFactors = CheckFactorCount(numFactors, view.numRows);
  CheckProblem(loaded->engine, loaded->shape);
  PackedMemoryEstimator::Plan plan;
  plan.numRows = view.numRows;
  plan.numCols = view.numCols;
  plan.numScaleValues = view.numScaleValues;
  // Differs from the shape's factor count in a sweep, which loads with its first k but has the
  // memory estimated for its last.
  plan.numFactors = estimatedFactors;
  plan.numThreads = std::max(numThreads, 1);
  plan.numRounds = loaded->settings.numRounds;
  plan.thorough = loaded->settings.searchMode.thorough;
  plan.gainStarts = loaded->settings.basisStart == BasisStart::kGain;
  plan.sweep = loaded->settings.searchMode.sweep;
  plan.sweepFirst = loaded->settings.searchMode.sweepFirst;
  plan.observedCellMasks = missing;
  std::string message;
  if (!MemoryBound::Check(PackedMemoryEstimator::Estimate(plan), std::nullopt, MemoryBound::ReadMachineMemory(), "",
                          &message)) {
    const std::string prefix = "data file '': ";
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    // The Python error is set first, because error_already_set takes over the pending one and
    // carries it through the C++ frames to the caller.
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
  }
  // The values are read with the GIL held (the array belongs to Python); no Python call happens.
  loaded->engine.LoadValues(loaded->shape, loaded->settings, true,
                            [&view](DataValueSink* sink) { return DeliverValues(view, sink); });
}

/// numLines lines of numValues values from a value source, as a numLines × numValues array.
py::array_t<int32_t> Lines(const ResultValueSource& source, int32_t numLines, int32_t numValues) {
  py::array_t<int32_t> array({static_cast<py::ssize_t>(numLines), static_cast<py::ssize_t>(numValues)});
  int32_t* values = array.mutable_data();
  for (int32_t line = 0; line < numLines; ++line) {
    // The offset is computed in 64 bits: 100000 lines of 50000 values already pass the int32
    // range.
    source.GetLine(line, numValues, values + static_cast<int64_t>(line) * numValues);
  }
  return array;
}

py::dict ScoreDict(const FactorizationScore& score) {
  py::dict figures;
  figures["error"] = score.error;
  figures["empty_error"] = score.emptyError;
  figures["false_positives"] = score.falsePositives;
  figures["false_negatives"] = score.falseNegatives;
  figures["missing_cells"] = score.numMissingCells;
  py::list cells;
  // Each entry becomes a pair (difference, number of cells), in the container's own order.
  for (const auto& [difference, count] : score.cellsByDifference) cells.append(py::make_tuple(difference, count));
  figures["cells_by_difference"] = cells;
  return figures;
}

// The clock starts here. Factorize and Sweep call this after Load, so the time limit doesn't
// include checking and loading the data. Without a limit the deadline keeps its default. The
// control stores only the address of `stop`, which must outlive it.
RunControl MakeControl(int32_t rounds, int32_t threads,
                       std::optional<double> timeLimit, const std::atomic<int>* stop) {
  RunControl control;
  control.numRounds = rounds;
  control.numThreads = threads;
  if (timeLimit) {
    control.deadline = RunControl::Clock::now() +
                       std::chrono::duration_cast<RunControl::Clock::duration>(std::chrono::duration<double>(*timeLimit));
  }
  control.stopRequested = stop;
  return control;
}

// Control passes from the checks through Load to RunInterruptibly; Python objects for the result
// are built after that, with the GIL held again. An interrupted run leaves by exception and
// returns no partial result.
py::dict Factorize(const py::array& data, int64_t numFactors, std::optional<int64_t> levels, std::optional<uint32_t> seed,
                   int32_t rounds, bool thorough, bool binaryUsage, int32_t threads, std::optional<double> timeLimit,
                   bool missing, bool gainStart) {
  const DataView view = CheckData(data, levels, "data", missing);
  LoadedEngine loaded;
  loaded.settings.basisStart = gainStart ? BasisStart::kGain : BasisStart::kFarthestRow;
  loaded.settings.seed = seed;
  loaded.settings.numRounds = rounds;
  loaded.settings.enforceBinaryUsage = binaryUsage;
  loaded.settings.searchMode.thorough = thorough;
  // A positive request is used up to the chooser's maximum, and zero or less lets it choose. The
  // count is settled before Load because the memory estimate depends on it.
  const int32_t numThreads = ThreadCountChooser::Choose(threads);
  Load(&loaded, view, numFactors, numThreads, numFactors, missing);
  const int32_t k = loaded.shape.numFactors;
  std::atomic<int> stop{0};
  RunControl control = MakeControl(rounds, numThreads, timeLimit, &stop);
  RunInterruptibly([&] { loaded.engine.RunRounds(&control); }, &stop);
  py::list roundList;
  bool hasPair = false;
  int64_t bestError = std::numeric_limits<int64_t>::max();
  for (const RoundRecord& record : control.rounds) {
    // A round without a pair has no result to report, so it is left out of both the list and the
    // minimum.
    if (!record.hasPair) continue;
    hasPair = true;
    bestError = std::min(bestError, record.error);
    py::dict entry;
    entry["round"] = record.round;
    entry["error"] = record.error;
    entry["objective"] = record.objective;
    entry["iterations"] = record.numIterations;
    entry["seconds"] = record.seconds;
    entry["finished"] = record.finished;
    roundList.append(entry);
  }
  // With no pair from any round there is nothing to return. A run that was cut short after at
  // least one pair still returns normally.
  if (!hasPair) {
    std::ostringstream message;
    message << "no round finished within the time limit of " << timeLimit.value_or(0.0) << " seconds";
    PyErr_SetString(PyExc_TimeoutError, message.str().c_str());
    throw py::error_already_set();
  }
  py::dict result;
  result["error"] = bestError;
  result["usage"] = Lines(loaded.engine.GetUsageValues(), view.numRows, k);
  // One line per data column with k values each, so the array is m × k: the basis transposed, as
  // the key says.
  result["basis_transposed"] = Lines(loaded.engine.GetBasisValues(), view.numCols, k);
  result["levels"] = view.numScaleValues;
  result["seed"] = loaded.engine.GetSeed();
  result["threads"] = control.numThreads;
  result["kernel"] = loaded.engine.GetKernelVariant();
  result["rounds"] = roundList;
  return result;
}

// Like Factorize, but it keeps a usage and a basis for each k that finishes instead of one pair.
py::list Sweep(const py::array& data, int64_t firstK, int64_t lastK, std::optional<int64_t> levels,
               std::optional<uint32_t> seed, int32_t rounds, bool binaryUsage, int32_t threads,
               std::optional<double> timeLimit, bool missing) {
  const DataView view = CheckData(data, levels, "data", missing);
  LoadedEngine loaded;
  std::string message;
  // The bounds are put back into the option's text form, 2 and 10 giving "2:10", so that the
  // option's parser applies its own rules and wording. The row check needs the parsed bounds and
  // runs second.
  if (!loaded.settings.searchMode.ParseSweep((std::to_string(firstK) + ":" + std::to_string(lastK)).c_str(), &message) ||
      !loaded.settings.searchMode.CheckSweepAgainstRows(view.numRows, "the data", &message)) {
    throw py::value_error(message);
  }
  loaded.settings.seed = seed;
  loaded.settings.numRounds = rounds;
  loaded.settings.enforceBinaryUsage = binaryUsage;
  const int32_t numThreads = ThreadCountChooser::Choose(threads);
  // The engine is loaded for the first k, while memory is estimated for the last.
  Load(&loaded, view, loaded.settings.searchMode.sweepFirst, numThreads, loaded.settings.searchMode.sweepLast, missing);
  std::atomic<int> stop{0};
  RunControl control = MakeControl(rounds, numThreads, timeLimit, &stop);
  const int32_t first = loaded.settings.searchMode.sweepFirst, last = loaded.settings.searchMode.sweepLast;
  // Plain C++ storage for one step: the callback runs on the worker without the GIL, where numpy
  // arrays must not be created.
  struct StepResult {
    int32_t k;
    int64_t error;
    double explained, seconds;
    std::vector<int32_t> usage, basisTransposed;
  };
  std::vector<StepResult> steps;
  const PackedFactorizationProblem& problem = loaded.engine.GetProblem();
  RunInterruptibly(
      [&] {
        FactorCountSweep sweep(loaded.engine.GetRandomSource());
        sweep.Run(problem, first, last, &control, [&](const FactorCountSweep::Step& step) {
          StepResult result{step.numFactors, step.error, step.explainedFraction, step.seconds, {}, {}};
          const int32_t kk = step.numFactors;
          // The cast comes first so that the product is computed in size_t rather than int32.
          result.usage.resize(static_cast<size_t>(view.numRows) * kk);
          result.basisTransposed.resize(static_cast<size_t>(view.numCols) * kk);
          using Kind = DiscreteMatrixValueSource::Lines;
          // Both matrices are read by columns: line i of the usage holds the k values of data row
          // i, and line j of the basis those of data column j. The copies are therefore n × k and
          // m × k.
          const DiscreteMatrixValueSource usage(step.usageTransposed, problem.infoN, Kind::kColumns);
          const DiscreteMatrixValueSource basis(step.basis, problem.infoM, Kind::kColumns);
          for (int32_t i = 0; i < view.numRows; ++i) usage.GetLine(i, kk, result.usage.data() + static_cast<int64_t>(i) * kk);
          for (int32_t j = 0; j < view.numCols; ++j) basis.GetLine(j, kk, result.basisTransposed.data() + static_cast<int64_t>(j) * kk);
          steps.push_back(std::move(result));
          return true;
        });
      },
      &stop);
  // The worker has been joined and the GIL is held again, so the collected steps can be turned
  // into numpy arrays.
  py::list list;
  for (const StepResult& step : steps) {
    py::dict entry;
    entry["k"] = step.k;
    entry["error"] = step.error;
    entry["explained"] = step.explained;
    entry["seconds"] = step.seconds;
    py::array_t<int32_t> usage({static_cast<py::ssize_t>(view.numRows), static_cast<py::ssize_t>(step.k)});
    std::copy(step.usage.begin(), step.usage.end(), usage.mutable_data());
    py::array_t<int32_t> basis({static_cast<py::ssize_t>(view.numCols), static_cast<py::ssize_t>(step.k)});
    std::copy(step.basisTransposed.begin(), step.basisTransposed.end(), basis.mutable_data());
    entry["usage"] = usage;
    entry["basis_transposed"] = basis;
    list.append(entry);
  }
  // Only a sweep without a single finished step is an error; one that ended early returns the
  // steps it has.
  if (steps.empty()) {
    PyErr_SetString(PyExc_TimeoutError, "no sweep step finished within the time limit");
    throw py::error_already_set();
  }
  return list;
}

/// Checks a usage (n × k) or basis (k × m) against the data's shape and scale: `rows` and
/// `columns` (-1: any) with their names for the message. Returns it as C-contiguous int32.
py::array_t<int32_t> CheckFactor(const py::array& factor, int32_t s, const char* what, int64_t rows, const char* rowsName,
                                 int64_t columns, const char* columnsName) {
  // The data's s serves as the number of levels, so a factor value must lie in 0..s-1. Missing
  // marks aren't accepted here, and -1 is refused like other negative values.
  const DataView view = CheckData(factor, s, what);
  if (rows >= 0 && view.numRows != rows) {
    throw py::value_error(std::string("the ") + what + " has " + std::to_string(view.numRows) + " rows; expected " +
                          rowsName + " = " + std::to_string(rows));
  }
  if (columns >= 0 && view.numCols != columns) {
    throw py::value_error(std::string("the ") + what + " has " + std::to_string(view.numCols) + " columns; expected " +
                          columnsName + " = " + std::to_string(columns));
  }
  // forcecast allows the narrowing from wider integers, which loses nothing because the values
  // were just checked against s. An array that already has this type and layout is used without a
  // copy.
  return py::array_t<int32_t, py::array::c_style | py::array::forcecast>::ensure(factor);
}

/// B (k × m) as the basis file's lines: m lines of k values.
std::vector<int32_t> Transposed(const py::array_t<int32_t>& basis) {
  // The values are read in one linear run, which relies on the C-contiguous layout CheckFactor
  // asks for. For k = 2 and m = 3 the rows a b c and d e f become a d b e c f: the d at values[3]
  // goes to lines[1].
  const int64_t k = basis.shape(0), m = basis.shape(1);
  std::vector<int32_t> lines(static_cast<size_t>(k * m));
  const int32_t* values = basis.data();
  for (int64_t l = 0; l < k; ++l) {
    for (int64_t j = 0; j < m; ++j) lines[static_cast<size_t>(j * k + l)] = values[l * m + j];
  }
  return lines;
}

// The number of levels is required here, since data that happens to miss the top value would
// otherwise give too small a scale for the basis.
py::dict FitUsage(const py::array& data, const py::array& basis, int64_t levels, bool binaryUsage, int32_t threads) {
  const DataView view = CheckData(data, levels);
  // The basis may have any number of rows, and that number becomes k; its columns must match the
  // data's. Load then refuses a k above the number of data rows.
  const std::vector<int32_t> basisLines =
      Transposed(CheckFactor(basis, view.numScaleValues, "basis", -1, "", view.numCols, "the data's columns m"));
  const int32_t k = static_cast<int32_t>(basis.shape(0));
  LoadedEngine loaded;
  loaded.settings.enforceBinaryUsage = binaryUsage;
  const int32_t numThreads = ThreadCountChooser::Choose(threads);
  // Set before Load, whose memory plan counts the rounds; fitting to a fixed basis is planned as
  // one.
  loaded.settings.numRounds = 1;
  Load(&loaded, view, k, numThreads, k, false);
  std::atomic<int> stop{0};
  int64_t error = 0;
  bool stopped = false;
  // `stop` is local and set only by RunInterruptibly, which then raises, so the lines below aren't
  // reached after an interrupted fit.
  RunInterruptibly([&] { error = loaded.engine.FitUsageToBasis(basisLines.data(), numThreads, &stop, &stopped); }, &stop);
  py::dict result;
  result["usage"] = Lines(loaded.engine.GetUsageValues(), view.numRows, k);
  result["error"] = error;
  return result;
}

py::dict Score(const py::array& data, const py::array& usage, const py::array& basis, int64_t levels, bool missing) {
  const DataView view = CheckData(data, levels, "data", missing);
  // The usage is checked first because its column count defines k, which the basis must then have
  // as its number of rows.
  const auto u = CheckFactor(usage, view.numScaleValues, "usage", view.numRows, "the data's rows n", -1, "");
  const int32_t k = static_cast<int32_t>(u.shape(1));
  const std::vector<int32_t> basisLines =
      Transposed(CheckFactor(basis, view.numScaleValues, "basis", k, "the usage's columns k", view.numCols,
                             "the data's columns m"));
  // The scorer reads plain row-major int32 cells, so no engine is loaded. The conversion comes
  // after CheckData, whose range check keeps it exact, and a missing mark of -1 stays -1.
  const auto d = py::array_t<int32_t, py::array::c_style | py::array::forcecast>::ensure(data);
  FactorizationScore score;
  {
    // The computation uses raw pointers into arrays that d and u keep alive, so other Python
    // threads can run meanwhile. It stays on the calling thread and doesn't look for signals, so a
    // Ctrl-C takes effect after it has returned.
    py::gil_scoped_release release;
    score = FactorizationScorer::Compute(view.numRows, view.numCols, k, view.numScaleValues, d.data(), u.data(),
                                         basisLines.data());
  }
  py::dict result = ScoreDict(score);
  result["levels"] = view.numScaleValues;
  return result;
}

}  // namespace

PYBIND11_MODULE(_engine, module) {
  module.doc() = "The packed max-min factorization engine (internal; use the maxmin package).";
  // Arguments without a default here must be passed in every call. Those declared std::optional
  // accept None: the number of levels is then derived from the data, and no time limit applies.
  module.def("factorize", &Factorize, py::arg("data"), py::arg("k"), py::arg("levels"), py::arg("seed"), py::arg("rounds"),
             py::arg("thorough"), py::arg("binary_usage"), py::arg("threads"), py::arg("time_limit"), py::arg("missing") = false,
             py::arg("gain_start") = false);
  module.def("sweep", &Sweep, py::arg("data"), py::arg("k_min"), py::arg("k_max"), py::arg("levels"), py::arg("seed"),
             py::arg("rounds"), py::arg("binary_usage"), py::arg("threads"), py::arg("time_limit"), py::arg("missing") = false);
  // Unlike above, None isn't accepted for the levels, here or in score.
  module.def("fit_usage", &FitUsage, py::arg("data"), py::arg("basis"), py::arg("levels"),
             py::arg("binary_usage"), py::arg("threads"));
  module.def("score", &Score, py::arg("data"), py::arg("usage"), py::arg("basis"), py::arg("levels"),
             py::arg("missing") = false);
  module.def(
      "knee",
      [](const std::vector<int32_t>& ks, const std::vector<double>& explained) {
        // The two lists run in parallel, entry i of both describing the same k. Unequal lengths
        // would make the loop below read past the shorter one.
        if (ks.empty() || ks.size() != explained.size()) throw py::value_error("the knee needs one explained fraction per k");
        std::vector<SweepTable::Row> rows(ks.size());
        for (size_t i = 0; i < ks.size(); ++i) {
          rows[i].numFactors = ks[i];
          rows[i].explainedFraction = explained[i];
        }
        return SweepTable::SuggestFactorCount(rows);
      },
      py::arg("ks"), py::arg("explained"));
  // Runs the same checks as the computing functions without loading an engine, and returns s,
  // given or derived.
  module.def("check",
             [](const py::array& data, std::optional<int64_t> levels, bool missing) {
               return CheckData(data, levels, "data", missing).numScaleValues;
             },
             py::arg("data"), py::arg("levels"), py::arg("missing") = false);
}
