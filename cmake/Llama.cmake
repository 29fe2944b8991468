# Placeholder: the prebuilt llama.cpp import is added with the llama smoke test.
