"""load("make-material"): a script of this folder as a module (their names have hyphens, so
import cannot name them)."""
import importlib.util
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def load(script):
    spec = importlib.util.spec_from_file_location(script.replace("-", "_"), HERE / (script + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
