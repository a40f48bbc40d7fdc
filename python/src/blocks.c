/* Blocks: compress_block, decompress_block and compress_bound, with
 * arguments parsed by hand so that a call on a small block costs little. */
#include "module.h"

#include <stdint.h>

/* Letting the GIL go and taking it back costs well under a microsecond;
 * a block of 16 KiB takes some 20 microseconds or more at the fastest
 * level, so below that the hand-over would be a loss for small calls. */
enum { gil_release_bytes = 16 * 1024 };

/*
 * Arguments: positional or by keyword, parsed by hand so that a call with
 * one small block does not pay for a format string.
 */

/* The argument at position index or named name; NULL (no error set) when
 * absent. Fails when it is given both ways or an unknown keyword comes. */
static int take_argument(PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames, Py_ssize_t index,
                         const char* name, PyObject** value)
{
    *value = index < nargs ? args[index] : NULL;
    if (kwnames == NULL)
        return 0;
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        if (PyUnicode_CompareWithASCIIString(key, name) != 0)
            continue;
        if (*value != NULL) {
            PyErr_Format(PyExc_TypeError,
                         "argument '%s' given by position and by keyword",
                         name);
            return -1;
        }
        *value = args[nargs + i];
    }
    return 0;
}

/* Refuses keywords other than the names given (a NULL-ended list). */
static int check_keywords(PyObject* kwnames, const char* const* names)
{
    if (kwnames == NULL)
        return 0;
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, i);
        int known = 0;
        for (const char* const* n = names; *n != NULL; ++n)
            known = known || PyUnicode_CompareWithASCIIString(key, *n) == 0;
        if (!known) {
            PyErr_Format(PyExc_TypeError, "unexpected keyword argument '%U'",
                         key);
            return -1;
        }
    }
    return 0;
}

static int check_positional(Py_ssize_t nargs, Py_ssize_t most,
                            const char* function)
{
    if (nargs <= most)
        return 0;
    PyErr_Format(PyExc_TypeError, "%s() takes at most %zd positional "
                 "arguments (%zd given)", function, most, nargs);
    return -1;
}

static int int_value(PyObject* value, long fallback, long* result)
{
    if (value == NULL) {
        *result = fallback;
        return 0;
    }
    *result = PyLong_AsLong(value);
    return *result == -1 && PyErr_Occurred() ? -1 : 0;
}

/* ---------------------------------------------------------------------
 * Blocks.
 */

PyObject* py_compress_block(PyObject* self, PyObject* const* args,
                            Py_ssize_t nargs, PyObject* kwnames)
{
    (void)self;
    static const char* const names[] = {"data", "level", NULL};
    PyObject* data_object;
    PyObject* level_object;
    long level;
    if (check_positional(nargs, 2, "compress_block") < 0 ||
        check_keywords(kwnames, names) < 0 ||
        take_argument(args, nargs, kwnames, 0, "data", &data_object) < 0 ||
        take_argument(args, nargs, kwnames, 1, "level", &level_object) < 0 ||
        int_value(level_object, 2, &level) < 0)
        return NULL;
    if (data_object == NULL) {
        PyErr_SetString(PyExc_TypeError, "compress_block() needs data");
        return NULL;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(data_object, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    PyObject* result = NULL;
    if (view.len > RAVELIN_MAX_INPUT_SIZE) {
        raise_status(RAVELIN_ERROR_INPUT_TOO_LARGE, NULL);
        goto done;
    }
    if (level < INT32_MIN || level > INT32_MAX)
        level = INT32_MIN;  /* no such level: the library says so */
    int32_t length = (int32_t)view.len;
    int32_t room = ravelin_compress_bound(length);
    result = PyBytes_FromStringAndSize(NULL, room);
    if (result == NULL)
        goto done;
    int32_t size;
    char* out = PyBytes_AS_STRING(result);
    /* The buffer stays exported while the GIL is away, so a bytearray
     * under it cannot be resized or freed meanwhile. */
    if (length >= gil_release_bytes) {
        Py_BEGIN_ALLOW_THREADS
        size = ravelin_compress((int32_t)level, view.buf, length, out, room);
        Py_END_ALLOW_THREADS
    } else {
        size = ravelin_compress((int32_t)level, view.buf, length, out, room);
    }
    if (size < 0) {
        Py_CLEAR(result);
        raise_status(size, NULL);
    } else if (size != room && _PyBytes_Resize(&result, size) < 0) {
        result = NULL;
    }
done:
    PyBuffer_Release(&view);
    return result;
}

PyObject* py_decompress_block(PyObject* self, PyObject* const* args,
                              Py_ssize_t nargs, PyObject* kwnames)
{
    (void)self;
    static const char* const names[] = {"data", "max_size", NULL};
    PyObject* data_object;
    PyObject* size_object;
    if (check_positional(nargs, 2, "decompress_block") < 0 ||
        check_keywords(kwnames, names) < 0 ||
        take_argument(args, nargs, kwnames, 0, "data", &data_object) < 0 ||
        take_argument(args, nargs, kwnames, 1, "max_size", &size_object) < 0)
        return NULL;
    if (data_object == NULL || size_object == NULL) {
        PyErr_SetString(PyExc_TypeError,
                        "decompress_block() needs data and max_size");
        return NULL;
    }
    Py_ssize_t max_size = PyNumber_AsSsize_t(size_object, PyExc_OverflowError);
    if (max_size == -1 && PyErr_Occurred())
        return NULL;
    if (max_size < 0 || max_size > INT32_MAX) {
        PyErr_Format(PyExc_ValueError,
                     "max_size must lie between 0 and %d", INT32_MAX);
        return NULL;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(data_object, &view, PyBUF_SIMPLE) < 0)
        return NULL;
    PyObject* result = NULL;
    if (view.len > INT32_MAX) {
        /* No block expands from more than 2^31 - 1 bytes into at most as
         * many: such a block is damaged or larger than max_size allows. */
        raise_status(RAVELIN_ERROR_CORRUPT_BLOCK, "longer than any block");
        goto done;
    }
    result = PyBytes_FromStringAndSize(NULL, max_size);
    if (result == NULL)
        goto done;
    int32_t produced;
    char* out = PyBytes_AS_STRING(result);
    if (view.len >= gil_release_bytes / 4 || max_size >= gil_release_bytes) {
        Py_BEGIN_ALLOW_THREADS
        produced = ravelin_decompress(view.buf, (int32_t)view.len, out,
                                      (int32_t)max_size);
        Py_END_ALLOW_THREADS
    } else {
        produced = ravelin_decompress(view.buf, (int32_t)view.len, out,
                                      (int32_t)max_size);
    }
    if (produced < 0) {
        Py_CLEAR(result);
        raise_status(produced, NULL);
    } else if (produced != max_size && _PyBytes_Resize(&result, produced) < 0) {
        result = NULL;
    }
done:
    PyBuffer_Release(&view);
    return result;
}

PyObject* py_compress_bound(PyObject* self, PyObject* arg)
{
    (void)self;
    Py_ssize_t length = PyNumber_AsSsize_t(arg, PyExc_OverflowError);
    if (length == -1 && PyErr_Occurred())
        return NULL;
    if (length < 0 || length > RAVELIN_MAX_INPUT_SIZE)
        return PyLong_FromLong(0);
    return PyLong_FromLong(ravelin_compress_bound((int32_t)length));
}

