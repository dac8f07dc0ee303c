"""Callback objects are checked when given to initialize: a class that skipped
super().__init__(), a callback method that cannot take the callback's
arguments (its events would be lost), and a method named like no callback
(never called), which is warned about once. Also the module's version."""
import re

import py_trv_api as p


def test_version_is_the_project_version():
    with open(__file__.rsplit("/tests/", 1)[0] + "/CMakeLists.txt") as cmake:
        version = re.search(r"project\(trv_api VERSION ([0-9.]+)", cmake.read()).group(1)
    assert p.__version__ == version


def test_callback_classes_are_checked_at_initialize(run_script):
    result = run_script(r'''
        import warnings
        import py_trv_api as p

        class NoInit(p.TRVTradeSpi):
            def __init__(self):
                self.orders = []  # super().__init__() forgotten

        class ShortLogin(p.TRVTradeSpi):
            def on_login(self, session_id, error_info):
                pass

        class LongToken(p.TRVPrivilegeSpi):
            def on_token(self, session_id, msg_desc, token, extra):
                pass

        class QuoteNoArgs(p.TRVQuoteSpi):
            def on_quote(self):
                pass

        class Fine(p.TRVTradeSpi):
            def on_login(self, *args):
                pass
            def on_order_response(self, session_id, msg_desc, order_response, unused=None):
                pass
            def on_order_reponse(self, session_id, msg_desc, order_response):
                pass  # misspelt: never called
            def helper(self):
                pass

        trade, privilege, quote = p.TRVTradeApi.create(), p.TRVPrivilege.create(), p.TRVQuoteApi.create()
        cases = [
            (trade.initialize, p.TRVTradeConfig(), NoInit,
             "NoInit object is not bound to the library: NoInit.__init__ did not call super().__init__()"),
            (trade.initialize, p.TRVTradeConfig(), ShortLogin,
             "ShortLogin.on_login cannot take the 3 arguments of the callback (session_id, request_id, error_info)"),
            (privilege.initialize, p.TRVPrivilegeConfig(), LongToken,
             "LongToken.on_token cannot take the 3 arguments of the callback (session_id, msg_desc, token)"),
            (quote.initialize, p.TRVQuoteConfig(), QuoteNoArgs,
             "QuoteNoArgs.on_quote cannot take the 3 arguments of the callback (mc_type, msg_data, msg_len)"),
            (quote.initialize_friendly, p.TRVQuoteConfig(), QuoteNoArgs,
             "QuoteNoArgs.on_quote cannot take the 3 arguments of the callback (mc_type, msg_data, msg_len)"),
            (lambda config, spi: p.TRVQuoteApi_initialize_friendly(quote, config, spi), p.TRVQuoteConfig(),
             QuoteNoArgs,
             "QuoteNoArgs.on_quote cannot take the 3 arguments of the callback (mc_type, msg_data, msg_len)"),
        ]
        for initialize, config, cls, text in cases:
            try:
                initialize(config, cls())
                raise SystemExit(cls.__name__ + " accepted")
            except TypeError as e:
                assert str(e) == text, str(e)
        # nothing was initialised by the refusals
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            fine = Fine()
            assert trade.initialize(trade_config=p.TRVTradeConfig(), trade_spi=fine)
            assert privilege.initialize(p.TRVPrivilegeConfig(), p.TRVPrivilegeSpi())
        texts = [str(w.message) for w in seen]
        assert texts == ["Fine.on_order_reponse is named like no callback of TRVTradeSpi and is never called "
                         "(did you mean on_order_response?)"], texts
        assert seen[0].filename == "<string>"  # the line that called initialize
        with warnings.catch_warnings(record=True) as again:
            warnings.simplefilter("always")
            trade.initialize(p.TRVTradeConfig(), fine)  # refused as a repeat; not warned again
        assert again == [], [str(w.message) for w in again]
        print("checked")
    ''')
    assert result.returncode == 0, result.stdout + result.stderr
    assert "checked" in result.stdout
