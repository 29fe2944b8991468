#pragma once

#include "MurmurelleBase/Executor.h"
#include "MurmurellePlatform/TextRecognizer.h"

#include <future>

namespace murmurelle::testing {

// One recognition, waited for: the reply runs on the recogniser's thread and wakes the test.
inline TextRecognitionResult recognizeNow(TextRecognizer& recognizer, PixelImage image,
                                          TextRecognitionRequest request) {
    static InlineExecutor onReplyingThread;
    std::promise<TextRecognitionResult> promise;
    auto future = promise.get_future();
    recognizer.recognize(std::move(image), std::move(request), onReplyingThread,
                         [&promise](TextRecognitionResult result) { promise.set_value(std::move(result)); });
    return future.get();
}

}  // namespace murmurelle::testing
